// The file layer's system calls on POSIX.
#include "platform/files_raw.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int raw_open(const char* name, bool truncate) {
    int flags = O_RDWR | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    int fd;
    do fd = open(name, flags); while (fd < 0 && errno == EINTR);
    return fd;
}

int raw_create_new(const char* name) {
    int fd;
    do fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666); while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    return close(fd) == 0 ? 0 : -1;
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

int raw_close(int fd) { return close(fd) == 0 ? 0 : -1; }

bool raw_same_file(const char* name, int fd) {
    struct stat named;
    struct stat opened;
    if (stat(name, &named) != 0 || fstat(fd, &opened) != 0) return false;
    return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}
