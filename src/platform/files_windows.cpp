// The file layer's system calls on Windows: C runtime descriptors, always in binary mode so
// that no line end is ever translated.
#include "platform/files_raw.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

bool names_folder(const char* name) {
    DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

RawFileInfo info_of(const struct _stat64& st) {
    RawFileInfo info;
    info.kind = (st.st_mode & _S_IFMT) == _S_IFDIR   ? RawFileKind::Folder
                : (st.st_mode & _S_IFMT) == _S_IFCHR ? RawFileKind::CharacterDevice
                : (st.st_mode & _S_IFMT) == _S_IFIFO ? RawFileKind::Fifo
                                                     : RawFileKind::Regular;
    info.links = 1;
    info.mode = (uint32_t)(st.st_mode & 0777);
    return info;
}

// An error of the system's own calls, kept in errno beside the runtime's numbers.
constexpr int SYSTEM_ERROR = 0x20000000;

int failed_in_system() {
    errno = SYSTEM_ERROR | (int)(GetLastError() & 0xFFFF);
    return -1;
}

FileFailure system_failure(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: return {FileError::NotFound, ""};
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: return {FileError::PermissionDenied, ""};
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return {FileError::DiskFull, ""};
    case ERROR_WRITE_PROTECT: return {FileError::ReadOnlyFileSystem, ""};
    default: break;
    }
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text, nullptr);
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) message.pop_back();
    return {FileError::Other, message.empty() ? "errore " + std::to_string(error) : message};
}

}  // namespace

int raw_error() { return errno; }

FileFailure raw_failure(int error) {
    if (error & SYSTEM_ERROR) return system_failure((DWORD)(error & 0xFFFF));
    switch (error) {
    case 0: return {FileError::Other, "il sistema non ha preso tutti i byte"};
    case ENOENT: return {FileError::NotFound, ""};
    case EACCES: return {FileError::PermissionDenied, ""};
    case EEXIST: return {FileError::Exists, ""};
    case ENOSPC: return {FileError::DiskFull, ""};
    case EFBIG: return {FileError::TooLarge, ""};
    case EIO: return {FileError::InputOutput, ""};
    case ESPIPE: return {FileError::CannotGoBack, ""};
    default: return {FileError::Other, std::strerror(error)};
    }
}

int raw_open(const char* name, RawOpen how, FileFailure& failure) {
    int flags = _O_BINARY | _O_NOINHERIT;
    switch (how) {
    case RawOpen::ReadOnly: flags |= _O_RDONLY; break;
    case RawOpen::ReadWrite: flags |= _O_RDWR; break;
    case RawOpen::CreateNew: flags |= _O_RDWR | _O_CREAT | _O_EXCL; break;
    case RawOpen::WriteExisting: flags |= _O_WRONLY; break;
    case RawOpen::AppendExisting: flags |= _O_WRONLY | _O_APPEND; break;
    case RawOpen::AppendNew: flags |= _O_WRONLY | _O_APPEND | _O_CREAT | _O_EXCL; break;
    }
    int fd = _open(name, flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        failure = raw_failure(errno);
        // The runtime refuses a folder as it refuses a file it may not open.
        if (failure.error == FileError::PermissionDenied && names_folder(name)) failure = {FileError::IsFolder, ""};
    }
    return fd;
}

// The runtime's number for why a read or a write failed is not always the system's reason:
// the system's own error is taken where it says more.
long with_reason(long result) {
    if (result >= 0) return result;
    switch (GetLastError()) {
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_CRC: case ERROR_IO_DEVICE: case ERROR_READ_FAULT: case ERROR_WRITE_FAULT: errno = EIO; break;
    case ERROR_ACCESS_DENIED: errno = EACCES; break;
    default: break;
    }
    return result;
}

long raw_read(int fd, void* into, size_t count) {
    unsigned int chunk = count > 0x40000000u ? 0x40000000u : (unsigned int)count;
    SetLastError(0);
    return with_reason(_read(fd, into, chunk));
}

// The C runtime has no read at an offset: the file's position moves. Nothing reads beside the
// caller here (a worker's task runs at once), so no other read goes on from that position.
long raw_read_at(int fd, void* into, size_t count, int64_t offset) {
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    return raw_read(fd, into, count);
}

long raw_write(int fd, const void* from, size_t count) {
    unsigned int chunk = count > 0x40000000u ? 0x40000000u : (unsigned int)count;
    SetLastError(0);
    return with_reason(_write(fd, from, chunk));
}

int64_t raw_seek(int fd, int64_t offset, int from) {
    int whence = from == RAW_FROM_START ? SEEK_SET : from == RAW_FROM_CURRENT ? SEEK_CUR : SEEK_END;
    return _lseeki64(fd, offset, whence) < 0 ? -1 : _telli64(fd);
}

int raw_truncate(int fd, int64_t length) {
    if (!raw_is_regular_file(fd)) return 0;
    return _chsize_s(fd, length) == 0 ? 0 : -1;
}

int64_t raw_size(int fd) { return raw_is_regular_file(fd) ? _filelengthi64(fd) : -1; }

int raw_close(int fd) { return _close(fd) == 0 ? 0 : -1; }

int raw_remove(const char* name) { return _unlink(name) == 0 ? 0 : -1; }

int raw_rename(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : failed_in_system();
}

// Standard output in binary mode, so that no byte of a script is turned into another.
int raw_standard_output() {
    int out = _fileno(stdout);
    _setmode(out, _O_BINARY);
    return _dup(out);
}

// The same file is the same volume and file index, whatever name or link leads to it.
bool raw_same_file(const char* name, int fd) {
    HANDLE named = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    HANDLE opened = (HANDLE)_get_osfhandle(fd);
    bool same = GetFileInformationByHandle(named, &a) && opened != INVALID_HANDLE_VALUE &&
                GetFileInformationByHandle(opened, &b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(named);
    return same;
}

bool raw_is_regular_file(int fd) {
    HANDLE handle = handle_of(fd);
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

bool raw_can_seek(int fd) { return raw_is_regular_file(fd); }

// Links are not followed here: a name is taken for the file it names.
bool raw_info_of_name(const char* name, bool, RawFileInfo& info, FileFailure& failure) {
    struct _stat64 st;
    if (_stat64(name, &st) == 0) {
        info = info_of(st);
        HANDLE named = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        BY_HANDLE_FILE_INFORMATION about;
        if (named != INVALID_HANDLE_VALUE && GetFileInformationByHandle(named, &about)) info.links = about.nNumberOfLinks;
        if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
        return true;
    }
    if (errno == ENOENT) {
        info = RawFileInfo{};
        return true;
    }
    failure = raw_failure(errno);
    return false;
}

bool raw_read_link(const char*, std::string&) { return false; }

// A new file on Windows takes its access from its folder, as the old one did.
int raw_copy_access(int, const RawFileInfo&) { return 0; }

// Large pages on Windows need a privilege that users seldom hold: the buffer stays as it is.
void raw_advise_large_pages(void*, size_t) {}

int raw_sync(int fd) { return !raw_is_regular_file(fd) || _commit(fd) == 0 ? 0 : -1; }

int raw_lock(int fd) {
    OVERLAPPED whole = {};
    return LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) ? 0 : failed_in_system();
}
