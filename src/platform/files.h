// Files by descriptor: raw bytes both ways, no translation of line ends.
// Reads and writes are buffered here; callers only ever see single bytes.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The next byte, 0 to 255, or -1 at the end of the file or on a read error.
int file_read_byte(int fd);

void file_write(int fd, const void* bytes, size_t count);

// Hands buffered output to the system. Result: 0, or -1 when any write to fd has failed.
int file_flush(int fd);

// Flushes and closes. Result: 0, or -1 when the close or a pending write failed.
int file_close(int fd);

// 1 when name names the file that is open as fd (also through a link), else 0.
int file_is_same(const char* name, int fd);
