// Files held in memory behind the file layer's system calls, so that a fuzz target runs the
// real buffering and reading code without touching the disk.
#pragma once

#include <cstddef>
#include <string>

// Makes a new file with these bytes at position 0. Result: its descriptor.
int memory_file(const std::string& bytes);

// What the file holds now.
const std::string& memory_file_contents(int fd);

// Forgets every file.
void reset_memory_files();
