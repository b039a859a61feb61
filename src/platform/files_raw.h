// The system's side of the file layer: unbuffered calls, one set per operating system.
// Nothing but the file layer calls them; the fuzz targets and the fault tests put files in
// memory behind them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

enum { RAW_FROM_START = 0, RAW_FROM_CURRENT = 1, RAW_FROM_END = 2 };

enum class RawOpen {
    ReadOnly,        // an existing file
    ReadWrite,       // an existing file, as it is
    CreateNew,       // a new empty file, for reading and writing; fails when the name is taken
    WriteExisting,   // an existing file, for writing from its start, as it is
    AppendExisting,  // an existing file, every write at its end
    AppendNew,       // a new empty file, every write at its end; fails when the name is taken
};

// What a name or an open file is.
enum class RawFileKind { Missing, Regular, Folder, Link, CharacterDevice, BlockDevice, Fifo, Socket, Other };

struct RawFileInfo {
    RawFileKind kind = RawFileKind::Missing;
    uint64_t links = 0;   // names the file has
    uint32_t mode = 0;    // its permission bits
    uint32_t owner = 0;
    uint32_t group = 0;
};

// The error of the call that failed last on this thread, as the system numbers it, and what
// it means. Results of -1 below set it.
int raw_error();
FileFailure raw_failure(int error);

int raw_open(const char* name, RawOpen how, FileFailure& failure);  // a descriptor; -1 and why
long raw_read(int fd, void* into, size_t count);        // bytes read, 0 at the end, -1 on error
// The same from offset on; where the system can, without moving the file's position.
long raw_read_at(int fd, void* into, size_t count, int64_t offset);
long raw_write(int fd, const void* from, size_t count);  // bytes written, -1 on error
int64_t raw_seek(int fd, int64_t offset, int from);      // the new position, or -1
int raw_truncate(int fd, int64_t length);                // 0 or -1
int64_t raw_size(int fd);                                // bytes, or -1
int raw_close(int fd);                                   // 0 or -1
int raw_remove(const char* name);                        // 0 or -1
int raw_rename(const char* from, const char* to);         // 0 or -1; replaces to
int raw_standard_output();                               // a new descriptor of it, binary; -1
bool raw_same_file(const char* name, int fd);            // name is the file open as fd
bool raw_is_regular_file(int fd);                        // a file on a disk, not a pipe or a device
bool raw_can_seek(int fd);                               // positions can be set: a file or a disk

// What the name is, following links or not. A name that leads nowhere is Missing. Result:
// false, and why, when the system could not tell.
bool raw_info_of_name(const char* name, bool follow_links, RawFileInfo& info, FileFailure& failure);
// Where a symbolic link points, as it is written. Result: false when name is no link.
bool raw_read_link(const char* name, std::string& target);
// Gives the file the owner and group of from where the system lets this process, then its
// permission bits. Result: 0, or -1 when the bits could not be set.
int raw_copy_access(int fd, const RawFileInfo& from);
int raw_sync(int fd);  // the file's bytes are on its disk: 0 or -1
int raw_lock(int fd);  // waits for the file's exclusive lock between processes: 0 or -1
// Asks the system to back size bytes from data, a large page's start, with large pages where
// it can; nothing where it cannot.
void raw_advise_large_pages(void* data, size_t size);
