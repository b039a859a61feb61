// The file layer's system calls on POSIX.
#include "platform/files_raw.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

RawFailure failure_of(int error) {
    switch (error) {
    case ENOENT: case ENOTDIR: return {FileError::NotFound, ""};
    case EACCES: case EPERM: return {FileError::PermissionDenied, ""};
    case EISDIR: return {FileError::IsFolder, ""};
    case EEXIST: return {FileError::Exists, ""};
    default: return {FileError::Other, std::strerror(error)};
    }
}

}  // namespace

int raw_open(const char* name, RawOpen how, RawFailure& failure) {
    int flags = O_NOCTTY | O_CLOEXEC;
    switch (how) {
    case RawOpen::ReadOnly: flags |= O_RDONLY; break;
    case RawOpen::ReadWrite: flags |= O_RDWR; break;
    case RawOpen::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    int fd;
    do fd = open(name, flags, 0666); while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        failure = failure_of(errno);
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
    for (;;) {
        ssize_t n = read(fd, into, count);
        if (n >= 0) return (long)n;
        if (errno != EINTR) return -1;
    }
}

long raw_write(int fd, const void* from, size_t count) {
    for (;;) {
        ssize_t n = write(fd, from, count);
        if (n >= 0) return (long)n;
        if (errno != EINTR) return -1;
    }
}

int raw_seek(int fd, int64_t offset, int from) {
    int whence = from == RAW_FROM_START ? SEEK_SET : SEEK_END;
    return lseek(fd, (off_t)offset, whence) < 0 ? -1 : 0;
}

int raw_truncate(int fd) {
    // Only a regular file has a length to cut, as with O_TRUNC: a device keeps no bytes.
    struct stat opened;
    if (fstat(fd, &opened) != 0) return -1;
    if (!S_ISREG(opened.st_mode)) return 0;
    int result;
    do result = ftruncate(fd, 0); while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : -1;
}

int64_t raw_size(int fd) {
    struct stat opened;
    if (fstat(fd, &opened) != 0) return -1;
    return (int64_t)opened.st_size;
}

int raw_close(int fd) { return close(fd) == 0 ? 0 : -1; }

int raw_remove(const char* name) { return unlink(name) == 0 ? 0 : -1; }

int raw_rename(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : -1; }

int raw_standard_output() { return fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0); }

bool raw_same_file(const char* name, int fd) {
    struct stat named;
    struct stat opened;
    if (stat(name, &named) != 0 || fstat(fd, &opened) != 0) return false;
    return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

bool raw_is_regular_file(int fd) {
    struct stat opened;
    return fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
}
