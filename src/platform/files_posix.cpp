// The file layer's system calls on POSIX.
#include "platform/files_raw.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Link can only come out of a mode taken with lstat; stat and fstat describe what the link leads
// to.
RawFileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return RawFileKind::Regular;
    if (S_ISDIR(mode)) return RawFileKind::Folder;
    if (S_ISLNK(mode)) return RawFileKind::Link;
    if (S_ISCHR(mode)) return RawFileKind::CharacterDevice;
    if (S_ISBLK(mode)) return RawFileKind::BlockDevice;
    if (S_ISFIFO(mode)) return RawFileKind::Fifo;
    if (S_ISSOCK(mode)) return RawFileKind::Socket;
    return RawFileKind::Other;
}

RawFileInfo info_of(const struct stat& st) {
    // The mask drops the file type and keeps the permissions with the set-user, set-group and
    // sticky bits: 0100644 becomes 0644.
    return {kind_of(st.st_mode), (uint64_t)st.st_nlink, (uint32_t)(st.st_mode & 07777), (uint32_t)st.st_uid,
            (uint32_t)st.st_gid};
}

// Repeats a call that a signal interrupted before it did anything. errno is looked at only after a
// negative result, as a successful call may leave an old value in it.
template <class Call>
auto retried(Call call) {
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

}  // namespace

// Valid only right after the failed call; another call in between may change errno.
int raw_error() { return errno; }

FileFailure raw_failure(int error) {
    switch (error) {
    // Not an errno value: write_all reports 0 when a write took no bytes and gave no error.
    case 0: return {FileError::Other, "il sistema non ha preso tutti i byte"};
    case ENOENT: case ENOTDIR: return {FileError::NotFound, ""};
    case EACCES: case EPERM: return {FileError::PermissionDenied, ""};
    case EISDIR: return {FileError::IsFolder, ""};
    case EEXIST: return {FileError::Exists, ""};
    case ENOSPC: return {FileError::DiskFull, ""};
    case EDQUOT: return {FileError::QuotaExceeded, ""};
    case EFBIG: return {FileError::TooLarge, ""};
    case EROFS: return {FileError::ReadOnlyFileSystem, ""};
    case EIO: return {FileError::InputOutput, ""};
    case ESPIPE: return {FileError::CannotGoBack, ""};
    default: return {FileError::Other, std::strerror(error)};
    }
}

int raw_open(const char* name, RawOpen how, FileFailure& failure) {
    // Opening a terminal must not make it the controlling one, and programs started with exec must
    // not inherit the descriptor.
    int flags = O_NOCTTY | O_CLOEXEC;
    switch (how) {
    case RawOpen::ReadOnly: flags |= O_RDONLY; break;
    case RawOpen::ReadWrite: flags |= O_RDWR; break;
    // O_EXCL makes the check and the creation one step, so a file made by another process in the
    // meantime is never opened as new.
    case RawOpen::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    case RawOpen::WriteExisting: flags |= O_WRONLY; break;
    case RawOpen::AppendExisting: flags |= O_WRONLY | O_APPEND; break;
    case RawOpen::AppendNew: flags |= O_WRONLY | O_APPEND | O_CREAT | O_EXCL; break;
    }
    // The permissions count only when a file is created, and the process's umask is taken off
    // them: with 022, 0666 gives 0644.
    int fd = retried([&] { return open(name, flags, 0666); });
    if (fd < 0) {
        failure = raw_failure(errno);
        return -1;
    }
    // A folder opens for reading; it is still not a file to read.
    struct stat opened;
    if (fstat(fd, &opened) == 0 && S_ISDIR(opened.st_mode)) {
        close(fd);
        failure = {FileError::IsFolder, ""};
        return -1;
    }
    return fd;
}

long raw_read(int fd, void* into, size_t count) {
    return (long)retried([&] { return read(fd, into, count); });
}

// pread leaves the file's position alone, so sequential reads on the same descriptor go on
// undisturbed.
long raw_read_at(int fd, void* into, size_t count, int64_t offset) {
    return (long)retried([&] { return pread(fd, into, count, (off_t)offset); });
}

long raw_write(int fd, const void* from, size_t count) {
    return (long)retried([&] { return write(fd, from, count); });
}

// Fails on a pipe with ESPIPE, which raw_failure turns into CannotGoBack.
int64_t raw_seek(int fd, int64_t offset, int from) {
    int whence = from == RAW_FROM_START ? SEEK_SET : from == RAW_FROM_CURRENT ? SEEK_CUR : SEEK_END;
    off_t position = lseek(fd, (off_t)offset, whence);
    return position < 0 ? -1 : (int64_t)position;
}

int raw_truncate(int fd, int64_t length) {
    // Only a regular file has a length to cut, as with O_TRUNC: a device keeps no bytes.
    struct stat opened;
    if (fstat(fd, &opened) != 0) return -1;
    // Counts as success, so callers can treat a device or a pipe like a file.
    if (!S_ISREG(opened.st_mode)) return 0;
    return retried([&] { return ftruncate(fd, (off_t)length); }) == 0 ? 0 : -1;
}

int64_t raw_size(int fd) {
    struct stat opened;
    if (fstat(fd, &opened) != 0) return -1;
    if (S_ISREG(opened.st_mode)) return (int64_t)opened.st_size;
    if (!S_ISBLK(opened.st_mode)) return -1;
    // A disk tells its size by where its end is.
    off_t here = lseek(fd, 0, SEEK_CUR);
    off_t end = lseek(fd, 0, SEEK_END);
    // The position is shared with whoever reads or writes through this descriptor, so it is put
    // back after the look at the end.
    if (here >= 0) lseek(fd, here, SEEK_SET);
    return end < 0 ? -1 : (int64_t)end;
}

// Not retried after a signal: on Linux the descriptor is already released then, and a second close
// could hit a file that another thread has just opened.
int raw_close(int fd) { return close(fd) == 0 ? 0 : -1; }

int raw_remove(const char* name) { return unlink(name) == 0 ? 0 : -1; }

// Replaces an existing target in one step, but fails when the two names are on different file
// systems.
int raw_rename(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : -1; }

// A duplicate at the lowest free number, closed on exec.
int raw_standard_output() { return fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0); }

bool raw_same_file(const char* name, int fd) {
    struct stat named;
    struct stat opened;
    if (stat(name, &named) != 0 || fstat(fd, &opened) != 0) return false;
    // Both are needed: inode numbers are unique only within one device.
    return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

bool raw_is_regular_file(int fd) {
    struct stat opened;
    return fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
}

// Goes by kind instead of trying lseek, which some character devices accept without having real
// positions.
bool raw_can_seek(int fd) {
    struct stat opened;
    return fstat(fd, &opened) == 0 && (S_ISREG(opened.st_mode) || S_ISBLK(opened.st_mode));
}

bool raw_info_of_name(const char* name, bool follow_links, RawFileInfo& info, FileFailure& failure) {
    struct stat st;
    int result = follow_links ? stat(name, &st) : lstat(name, &st);
    if (result == 0) {
        info = info_of(st);
        return true;
    }
    // A missing name is an answer, not a failure: true with kind Missing. When links are followed,
    // a link whose target is gone gives the same. ENOTDIR still counts as a failure.
    if (errno == ENOENT) {
        info = RawFileInfo{};
        return true;
    }
    failure = raw_failure(errno);
    return false;
}

bool raw_read_link(const char* name, std::string& target) {
    char buffer[4096];
    ssize_t n = readlink(name, buffer, sizeof buffer);
    // A full buffer may hold a cut target, so 4095 bytes are accepted and 4096 refused.
    if (n < 0 || (size_t)n >= sizeof buffer) return false;
    // readlink adds no terminating zero, so the length must be given.
    target.assign(buffer, (size_t)n);
    return true;
}

int raw_copy_access(int fd, const RawFileInfo& from) {
    // The owner first: changing it clears the set-user and set-group bits, which come after.
    if (fchown(fd, (uid_t)from.owner, (gid_t)from.group) != 0) (void)!fchown(fd, (uid_t)-1, (gid_t)from.group);
    // Only this step decides the result. Unlike the mode given to open, these bits are not reduced
    // by the umask.
    return fchmod(fd, (mode_t)from.mode) == 0 ? 0 : -1;
}

int raw_sync(int fd) {
    if (retried([&] { return fsync(fd); }) == 0) return 0;
    // Pipes and some devices cannot be synced; there is nothing of theirs on a disk.
    return errno == EINVAL || errno == EROFS ? 0 : -1;
}

// The lock is advisory, binding only processes that also call flock, and goes away when the last
// descriptor of this opening is closed.
int raw_lock(int fd) { return retried([&] { return flock(fd, LOCK_EX); }) == 0 ? 0 : -1; }

void raw_advise_large_pages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
    // Only advice: a system without large pages leaves the buffer as it is.
    (void)madvise(data, size, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}
