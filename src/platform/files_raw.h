// The system's side of the file layer: unbuffered calls, one set per operating system.
// Nothing but the file layer calls them; the fuzz targets put files in memory behind them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

enum { RAW_FROM_START = 0, RAW_FROM_END = 2 };

enum class RawOpen {
    ReadOnly,   // an existing file
    ReadWrite,  // an existing file, as it is
    CreateNew,  // a new empty file, for reading and writing; fails when the name is taken
};

// Why a call failed.
struct RawFailure {
    FileError error = FileError::None;
    std::string message;  // the system's words, for FileError::Other
};

int raw_open(const char* name, RawOpen how, RawFailure& failure);  // a descriptor; -1 and why
long raw_read(int fd, void* into, size_t count);        // bytes read, 0 at the end, -1 on error
long raw_write(int fd, const void* from, size_t count);  // bytes written, -1 on error
int raw_seek(int fd, int64_t offset, int from);          // 0 or -1
int raw_truncate(int fd);                                // 0 or -1
int64_t raw_size(int fd);                                // bytes, or -1
int raw_close(int fd);                                   // 0 or -1
int raw_remove(const char* name);                        // 0 or -1
int raw_rename(const char* from, const char* to);         // 0 or -1; replaces to
int raw_standard_output();                               // a new descriptor of it, binary; -1
bool raw_same_file(const char* name, int fd);            // name is the file open as fd
bool raw_is_regular_file(int fd);                        // a file on a disk, not a pipe or a device
