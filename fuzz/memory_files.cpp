#include "fuzz/memory_files.h"

#include <vector>

#include "platform/files_raw.h"

namespace {

struct MemoryFile {
    std::string bytes;
    size_t position;
};

constexpr int FIRST_FD = 3;
std::vector<MemoryFile> files;

MemoryFile* file_of(int fd) {
    size_t index = (size_t)(fd - FIRST_FD);
    return fd >= FIRST_FD && index < files.size() ? &files[index] : nullptr;
}

}  // namespace

int memory_file(const std::string& bytes) {
    files.push_back({bytes, 0});
    return FIRST_FD + (int)files.size() - 1;
}

const std::string& memory_file_contents(int fd) { return file_of(fd)->bytes; }

void reset_memory_files() { files.clear(); }

// Files in memory have no names: every open by name fails.
int raw_open(const char*, RawOpen, RawFailure& failure) {
    failure = {FileError::NotFound, ""};
    return -1;
}

long raw_read(int fd, void* into, size_t count) {
    MemoryFile* f = file_of(fd);
    if (f == nullptr) return -1;
    size_t n = f->position < f->bytes.size() ? f->bytes.size() - f->position : 0;
    if (n > count) n = count;
    if (n == 0) return 0;
    f->bytes.copy(static_cast<char*>(into), n, f->position);
    f->position += n;
    return (long)n;
}

long raw_write(int fd, const void* from, size_t count) {
    MemoryFile* f = file_of(fd);
    if (f == nullptr) return -1;
    if (f->bytes.size() < f->position) f->bytes.resize(f->position);
    f->bytes.replace(f->position, count, static_cast<const char*>(from), count);
    f->position += count;
    return (long)count;
}

int raw_seek(int fd, int64_t offset, int from) {
    MemoryFile* f = file_of(fd);
    if (f == nullptr) return -1;
    int64_t base = from == RAW_FROM_START ? 0 : (int64_t)f->bytes.size();
    if (base + offset < 0) return -1;
    f->position = (size_t)(base + offset);
    return 0;
}

int raw_truncate(int fd) {
    MemoryFile* f = file_of(fd);
    if (f == nullptr) return -1;
    f->bytes.clear();
    return 0;
}

int64_t raw_size(int fd) {
    MemoryFile* f = file_of(fd);
    return f == nullptr ? -1 : (int64_t)f->bytes.size();
}

int raw_close(int fd) { return file_of(fd) ? 0 : -1; }

int raw_remove(const char*) { return -1; }
int raw_rename(const char*, const char*) { return -1; }
int raw_standard_output() { return -1; }

bool raw_same_file(const char*, int) { return false; }

bool raw_is_regular_file(int fd) { return file_of(fd) != nullptr; }
