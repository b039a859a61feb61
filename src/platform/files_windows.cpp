// The file layer's system calls on Windows: C runtime descriptors, always in binary mode so
// that no line end is ever translated.
#include "platform/files_raw.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace {

bool names_folder(const char* name) {
    DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

RawFailure failure_of(int error, const char* name) {
    switch (error) {
    case ENOENT: return {FileError::NotFound, ""};
    // The runtime refuses a folder as it refuses a file it may not open.
    case EACCES: return {names_folder(name) ? FileError::IsFolder : FileError::PermissionDenied, ""};
    case EEXIST: return {FileError::Exists, ""};
    default: return {FileError::Other, std::strerror(error)};
    }
}

}  // namespace

int raw_open(const char* name, RawOpen how, RawFailure& failure) {
    int flags = _O_BINARY | _O_NOINHERIT;
    switch (how) {
    case RawOpen::ReadOnly: flags |= _O_RDONLY; break;
    case RawOpen::ReadWrite: flags |= _O_RDWR; break;
    case RawOpen::CreateNew: flags |= _O_RDWR | _O_CREAT | _O_EXCL; break;
    }
    int fd = _open(name, flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) failure = failure_of(errno, name);
    return fd;
}

long raw_read(int fd, void* into, size_t count) {
    unsigned int chunk = count > 0x40000000u ? 0x40000000u : (unsigned int)count;
    return _read(fd, into, chunk);
}

long raw_write(int fd, const void* from, size_t count) {
    unsigned int chunk = count > 0x40000000u ? 0x40000000u : (unsigned int)count;
    return _write(fd, from, chunk);
}

int raw_seek(int fd, int64_t offset, int from) {
    int whence = from == RAW_FROM_START ? SEEK_SET : SEEK_END;
    return _lseeki64(fd, offset, whence) < 0 ? -1 : 0;
}

int raw_truncate(int fd) { return _chsize_s(fd, 0) == 0 ? 0 : -1; }

int64_t raw_size(int fd) { return _filelengthi64(fd); }

int raw_close(int fd) { return _close(fd) == 0 ? 0 : -1; }

int raw_remove(const char* name) { return _unlink(name) == 0 ? 0 : -1; }

int raw_rename(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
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
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}
