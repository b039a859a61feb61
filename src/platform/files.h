// Files by descriptor: raw bytes both ways, no translation of line ends.
// One read buffer and one write buffer stand in front of the descriptors, so that a byte at
// a time costs no system call. A loop that must go faster than a call per byte can also work
// on the buffered bytes directly (file_buffered_bytes, file_write_room).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Opens an existing file for reading and writing; truncate != 0 empties it in the same open.
// Never creates a file. Result: a descriptor, or -1.
int file_open_existing(const char* name, int truncate);

// Creates a new, empty file and closes it again. Fails (-1) when the name already exists,
// so that it can never empty a file that an earlier open could not reach. Result: 0 or -1.
int file_create_empty(const char* name);

// Positions the file; a negative offset or a failing seek leaves the position unchanged.
// Result: 0, or -1 when the position could not be set.
int file_seek_from_start(int fd, int32_t offset);
int file_seek_to_end(int fd);

// Hands buffered output to the system. Result: 0, or -1 when any write to fd has failed.
int file_flush(int fd);

// Flushes and closes. Result: 0, or -1 when the close or a pending write failed.
int file_close(int fd);

// 1 when name names the file that is open as fd (also through a link), else 0.
int file_is_same(const char* name, int fd);

// The buffers themselves, for the inline fast paths below only.
constexpr size_t FILE_BUFFER_SIZE = 64 * 1024;

struct FileReadBuffer {
    int fd;        // the descriptor the bytes came from, or -1
    size_t pos;    // next byte to hand out
    size_t len;    // bytes held; the descriptor's position is len - pos bytes further on
    unsigned char bytes[FILE_BUFFER_SIZE];
};

struct FileWriteBuffer {
    int fd;        // the descriptor the bytes go to, or -1
    int failed;    // a write to fd has failed since it took the buffer
    size_t len;
    unsigned char bytes[FILE_BUFFER_SIZE];
};

extern FileReadBuffer file_read_buffer;
extern FileWriteBuffer file_write_buffer;

int file_read_byte_refill(int fd);
void file_write_through(int fd, const void* bytes, size_t count);

// The next byte, 0 to 255, or -1 at the end of the file or on a read error.
inline int file_read_byte(int fd) {
    FileReadBuffer& b = file_read_buffer;
    if (b.fd == fd && b.pos < b.len) return b.bytes[b.pos++];
    return file_read_byte_refill(fd);
}

inline void file_write(int fd, const void* bytes, size_t count) {
    FileWriteBuffer& b = file_write_buffer;
    if (b.fd == fd && count <= FILE_BUFFER_SIZE - b.len) {
        std::memcpy(b.bytes + b.len, bytes, count);
        b.len += count;
        return;
    }
    file_write_through(fd, bytes, count);
}

// Writes the first count (at most FILE_PAD) bytes of padded, which holds FILE_PAD bytes.
// Copying a fixed FILE_PAD bytes makes the common short write a single move.
constexpr size_t FILE_PAD = 8;

inline void file_write_padded(int fd, const char* padded, size_t count) {
    FileWriteBuffer& b = file_write_buffer;
    if (b.fd == fd && FILE_BUFFER_SIZE - b.len >= FILE_PAD) {
        std::memcpy(b.bytes + b.len, padded, FILE_PAD);
        b.len += count;
        return;
    }
    file_write_through(fd, padded, count);
}

// The bytes already read from fd and not yet taken, [begin, end); empty when the read buffer
// holds none of fd's. file_take_bytes takes the first count of them.
struct BufferedBytes {
    const unsigned char* begin;
    const unsigned char* end;
};

inline BufferedBytes file_buffered_bytes(int fd) {
    FileReadBuffer& b = file_read_buffer;
    if (b.fd != fd) return {nullptr, nullptr};
    return {b.bytes + b.pos, b.bytes + b.len};
}

inline void file_take_bytes(size_t count) { file_read_buffer.pos += count; }

// Free room at the end of fd's write buffer, [begin, end); empty when the write buffer does
// not belong to fd. file_put_bytes commits the first count bytes written there.
struct WriteRoom {
    unsigned char* begin;
    unsigned char* end;
};

inline WriteRoom file_write_room(int fd) {
    FileWriteBuffer& b = file_write_buffer;
    if (b.fd != fd) return {nullptr, nullptr};
    return {b.bytes + b.len, b.bytes + FILE_BUFFER_SIZE};
}

inline void file_put_bytes(size_t count) { file_write_buffer.len += count; }
