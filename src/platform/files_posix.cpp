// Files on POSIX: descriptors with one read buffer and one write buffer in front of them.
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t BUFFER_SIZE = 64 * 1024;

// Bytes read from `fd` ahead of the caller; the system position is `len - pos` bytes further on.
struct ReadBuffer {
    int fd;
    size_t pos;
    size_t len;
    unsigned char bytes[BUFFER_SIZE];
};

// Bytes written to `fd` that the system has not been given yet; `failed` stays set once any
// write to it has failed.
struct WriteBuffer {
    int fd;
    int failed;
    size_t len;
    unsigned char bytes[BUFFER_SIZE];
};

ReadBuffer read_buffer = {-1, 0, 0, {}};
WriteBuffer write_buffer = {-1, 0, 0, {}};

int write_all(int fd, const unsigned char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        bytes += n;
        count -= (size_t)n;
    }
    return 0;
}

int flush_write_buffer() {
    if (write_buffer.fd < 0) return 0;
    if (write_buffer.len > 0 && write_all(write_buffer.fd, write_buffer.bytes, write_buffer.len) != 0)
        write_buffer.failed = 1;
    write_buffer.len = 0;
    return write_buffer.failed ? -1 : 0;
}

// Gives the read buffer up; the file's position goes back to the first byte not yet taken.
void drop_read_buffer() {
    if (read_buffer.fd < 0) return;
    size_t unread = read_buffer.len - read_buffer.pos;
    if (unread > 0) lseek(read_buffer.fd, -(off_t)unread, SEEK_CUR);
    read_buffer.fd = -1;
    read_buffer.pos = read_buffer.len = 0;
}

// Before a descriptor is positioned or closed, nothing may stay buffered for it.
int settle(int fd) {
    int result = 0;
    if (write_buffer.fd == fd) result = flush_write_buffer();
    if (read_buffer.fd == fd) drop_read_buffer();
    return result;
}

}  // namespace

int file_open_existing(const char* name, int truncate) {
    int flags = O_RDWR | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    int fd;
    do fd = open(name, flags); while (fd < 0 && errno == EINTR);
    return fd;
}

int file_create_empty(const char* name) {
    int fd;
    do fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666); while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    return close(fd) == 0 ? 0 : -1;
}

int file_seek_from_start(int fd, int32_t offset) {
    if (offset < 0) return -1;
    settle(fd);
    return lseek(fd, (off_t)offset, SEEK_SET) < 0 ? -1 : 0;
}

int file_seek_to_end(int fd) {
    settle(fd);
    return lseek(fd, 0, SEEK_END) < 0 ? -1 : 0;
}

int file_read_byte(int fd) {
    if (read_buffer.fd == fd && read_buffer.pos < read_buffer.len) return read_buffer.bytes[read_buffer.pos++];
    if (fd < 0) return -1;
    if (read_buffer.fd != fd) drop_read_buffer();
    if (write_buffer.fd == fd) flush_write_buffer();
    for (;;) {
        ssize_t n = read(fd, read_buffer.bytes, BUFFER_SIZE);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            read_buffer.fd = -1;
            read_buffer.pos = read_buffer.len = 0;
            return -1;
        }
        read_buffer.fd = fd;
        read_buffer.pos = 1;
        read_buffer.len = (size_t)n;
        return read_buffer.bytes[0];
    }
}

void file_write(int fd, const void* bytes, size_t count) {
    if (fd < 0) return;
    if (read_buffer.fd == fd) drop_read_buffer();
    if (write_buffer.fd != fd) {
        flush_write_buffer();
        write_buffer.fd = fd;
        write_buffer.failed = 0;
    }
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    if (write_buffer.len + count > BUFFER_SIZE) {
        flush_write_buffer();
        if (count >= BUFFER_SIZE) {
            if (write_all(fd, p, count) != 0) write_buffer.failed = 1;
            return;
        }
    }
    std::memcpy(write_buffer.bytes + write_buffer.len, p, count);
    write_buffer.len += count;
}

int file_flush(int fd) {
    if (write_buffer.fd != fd) return 0;
    return flush_write_buffer();
}

int file_close(int fd) {
    if (fd < 0) return -1;
    int result = settle(fd);
    if (write_buffer.fd == fd) write_buffer.fd = -1;
    // The descriptor is gone after close, even when close reports an error: never retry it.
    if (close(fd) != 0) result = -1;
    return result;
}

int file_is_same(const char* name, int fd) {
    struct stat named;
    struct stat opened;
    if (fd < 0 || stat(name, &named) != 0 || fstat(fd, &opened) != 0) return 0;
    return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}
