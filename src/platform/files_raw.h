// The system's side of the file layer: unbuffered calls, one set per operating system.
// Nothing but the file layer calls them; the fuzz targets put files in memory behind them.
#pragma once

#include <cstddef>
#include <cstdint>

enum { RAW_FROM_START = 0, RAW_FROM_END = 2 };

int raw_open(const char* name, bool truncate);     // existing file, read and write; -1
int raw_create_new(const char* name);              // new empty file, closed again; 0 or -1
long raw_read(int fd, void* into, size_t count);   // bytes read, 0 at the end, -1 on error
long raw_write(int fd, const void* from, size_t count);  // bytes written, -1 on error
int raw_seek(int fd, int64_t offset, int from);    // 0 or -1
int raw_close(int fd);                             // 0 or -1
bool raw_same_file(const char* name, int fd);      // name is the file open as fd
