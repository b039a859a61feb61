// The buffering of the file layer, the same on every system.
#include "platform/files.h"

#include <cstring>

#include "platform/files_raw.h"

FileReadBuffer file_read_buffer = {-1, 0, 0, {}};
FileWriteBuffer file_write_buffer = {-1, 0, 0, {}};

namespace {

int write_all(int fd, const unsigned char* bytes, size_t count) {
    while (count > 0) {
        long n = raw_write(fd, bytes, count);
        if (n <= 0) return -1;
        bytes += n;
        count -= (size_t)n;
    }
    return 0;
}

int flush_write_buffer() {
    FileWriteBuffer& b = file_write_buffer;
    if (b.fd < 0) return 0;
    if (b.len > 0 && write_all(b.fd, b.bytes, b.len) != 0) b.failed = 1;
    b.len = 0;
    return b.failed ? -1 : 0;
}

// Gives the write buffer up after flushing it. Result: as flush_write_buffer.
int release_write_buffer() {
    int result = flush_write_buffer();
    file_write_buffer.fd = -1;
    file_write_buffer.failed = 0;
    return result;
}

// Gives the read buffer up; the file's position goes back to the first byte not yet taken.
void release_read_buffer() {
    FileReadBuffer& b = file_read_buffer;
    if (b.fd < 0) return;
    size_t unread = b.len - b.pos;
    if (unread > 0) raw_seek(b.fd, -(int64_t)unread, RAW_FROM_HERE);
    b.fd = -1;
    b.pos = b.len = 0;
}

// Before a descriptor is positioned or closed, nothing may stay buffered for it.
int settle(int fd) {
    int result = 0;
    if (file_write_buffer.fd == fd) result = release_write_buffer();
    if (file_read_buffer.fd == fd) release_read_buffer();
    return result;
}

}  // namespace

int file_open_existing(const char* name, int truncate) { return raw_open(name, truncate); }

int file_create_empty(const char* name) { return raw_create_new(name); }

int file_seek_from_start(int fd, int32_t offset) {
    if (offset < 0) return -1;
    settle(fd);
    return raw_seek(fd, offset, RAW_FROM_START);
}

int file_seek_to_end(int fd) {
    settle(fd);
    return raw_seek(fd, 0, RAW_FROM_END);
}

int file_read_byte_refill(int fd) {
    FileReadBuffer& b = file_read_buffer;
    if (fd < 0) return -1;
    if (b.fd != fd) release_read_buffer();
    if (file_write_buffer.fd == fd) release_write_buffer();
    long n = raw_read(fd, b.bytes, FILE_BUFFER_SIZE);
    if (n <= 0) {
        b.fd = -1;
        b.pos = b.len = 0;
        return -1;
    }
    b.fd = fd;
    b.pos = 1;
    b.len = (size_t)n;
    return b.bytes[0];
}

void file_write_through(int fd, const void* bytes, size_t count) {
    FileWriteBuffer& b = file_write_buffer;
    if (fd < 0) return;
    if (file_read_buffer.fd == fd) release_read_buffer();
    if (b.fd != fd) {
        release_write_buffer();
        b.fd = fd;
    }
    if (b.len + count > FILE_BUFFER_SIZE) flush_write_buffer();
    if (count >= FILE_BUFFER_SIZE) {
        if (write_all(fd, static_cast<const unsigned char*>(bytes), count) != 0) b.failed = 1;
        return;
    }
    std::memcpy(b.bytes + b.len, bytes, count);
    b.len += count;
}

int file_flush(int fd) { return file_write_buffer.fd == fd ? flush_write_buffer() : 0; }

int file_close(int fd) {
    if (fd < 0) return -1;
    int result = settle(fd);
    // The descriptor is gone after close, even when close reports an error: never retry it.
    if (raw_close(fd) != 0) result = -1;
    return result;
}

int file_is_same(const char* name, int fd) { return fd >= 0 && raw_same_file(name, fd); }
