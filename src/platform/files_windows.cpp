// The file layer's system calls on Windows: C runtime descriptors, always in binary mode so
// that no line end is ever translated.
#include "platform/files_raw.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

int raw_open(const char* name, bool truncate) {
    return _open(name, _O_RDWR | _O_BINARY | _O_NOINHERIT | (truncate ? _O_TRUNC : 0));
}

int raw_create_new(const char* name) {
    int fd = _open(name, _O_WRONLY | _O_BINARY | _O_NOINHERIT | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
    if (fd < 0) return -1;
    return _close(fd) == 0 ? 0 : -1;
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

int raw_close(int fd) { return _close(fd) == 0 ? 0 : -1; }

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
