// Files held in memory behind the file layer's system calls, so that a fuzz target or a fault
// test runs the real buffering, reading and output code without touching the disk, and can
// make a read or a seek fail where a real disk seldom does.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Makes a new file with no name holding these bytes, at position 0. Result: its descriptor.
int memory_file(const std::string& bytes);

// What the file open as fd holds now, also once it is closed.
const std::string& memory_file_contents(int fd);

// A file of that name, which raw opens find. A stream is read on only, as a pipe is: it has
// no size and cannot be positioned.
void put_memory_file(const std::string& name, const std::string& bytes, bool stream = false);

// What the file of that name holds, or nothing when there is none.
std::optional<std::string> memory_file_named(const std::string& name);

// The names of every file there is.
std::vector<std::string> memory_file_names();

// The read number nth (from 1, counted over every descriptor of the file) fails with the
// system's error, and so does every read after it.
void fail_memory_reads(const std::string& name, int nth, int error);

// Just before the read number nth (counted as above), the file's bytes become these, as if
// another program wrote it while it was read.
void change_memory_file_at_read(const std::string& name, int nth, const std::string& bytes);

// Every seek of the file fails with the system's error.
void fail_memory_seeks(const std::string& name, int error);

// A disk of capacity bytes: a write that would make all the files together hold more fails
// with the system's error, once it has written what fits.
void limit_memory_disk(size_t capacity, int error);

// Forgets every file.
void reset_memory_files();
