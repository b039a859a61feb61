/*
 * Answers the raw file calls from process memory. A name leads to a shared node that holds the
 * bytes and the faults set on them, while a descriptor adds its own position to a node. Opens look
 * a name up and append a descriptor; reads, writes and seeks then go from the number to the
 * descriptor to the node. A call that fails through failed() returns -1 and leaves its error for
 * raw_error. All of this state is one static object without a lock, and resetting it invalidates
 * every descriptor number handed out before.
 */
#include "fuzz/memory_files.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>

#include "platform/files_raw.h"

namespace {

// The read count and the faults sit here, not in the descriptor, so that all descriptors of a file
// advance and meet the same ones.
struct Node {
    std::string bytes;
    bool stream = false;
    int reads = 0;
    int fail_read_from = 0;  // 0: reads never fail
    int read_error = 0;
    int seek_error = 0;      // 0: seeks never fail
    int change_at_read = 0;  // 0: the bytes never change
    std::string changed;
};

// Sharing the node keeps its bytes alive after its name is removed or given to another file.
struct Descriptor {
    std::shared_ptr<Node> node;
    size_t position = 0;
    bool append = false;
    bool open = true;
};

constexpr int FIRST_FD = 3;

// One set of files per process, as the system has one; a test or an input starts it afresh.
struct MemoryFileSystem {
    std::map<std::string, std::shared_ptr<Node>> names;
    // Closed slots are not reused, so a number keeps meaning the same file until the reset. Adding
    // one may move the others: a Descriptor pointer must not be kept across new_descriptor.
    std::vector<Descriptor> descriptors;
    // A call that succeeds does not clear it, so it means something only right after a failure.
    int last_error = 0;
    size_t capacity = 0;  // 0: no limit
    int full_error = 0;
};

MemoryFileSystem& system_files() {
    static MemoryFileSystem files;
    return files;
}

Descriptor* descriptor_of(int fd) {
    std::vector<Descriptor>& descriptors = system_files().descriptors;
    size_t index = (size_t)(fd - FIRST_FD);
    // The test on fd comes first because a smaller number wraps to a huge index.
    if (fd < FIRST_FD || index >= descriptors.size() || !descriptors[index].open) return nullptr;
    return &descriptors[index];
}

int new_descriptor(std::shared_ptr<Node> node, bool append) {
    std::vector<Descriptor>& descriptors = system_files().descriptors;
    descriptors.push_back({std::move(node), 0, append, true});
    return FIRST_FD + (int)descriptors.size() - 1;
}

int failed(int error) {
    system_files().last_error = error;
    return -1;
}

std::shared_ptr<Node> node_named(const char* name) {
    auto found = system_files().names.find(name);
    return found == system_files().names.end() ? nullptr : found->second;
}

}  // namespace

// Having no name, this file cannot be given faults and does not count towards the disk's limit.
int memory_file(const std::string& bytes) {
    auto node = std::make_shared<Node>();
    node->bytes = bytes;
    return new_descriptor(node, false);
}

// Also after the file was closed, as a file on a disk keeps its bytes.
const std::string& memory_file_contents(int fd) { return system_files().descriptors.at((size_t)(fd - FIRST_FD)).node->bytes; }

void put_memory_file(const std::string& name, const std::string& bytes, bool stream) {
    auto node = std::make_shared<Node>();
    node->bytes = bytes;
    node->stream = stream;
    // An existing name gets a fresh node, without the old one's faults or read count; descriptors
    // already open keep the old bytes.
    system_files().names[name] = node;
}

std::optional<std::string> memory_file_named(const std::string& name) {
    std::shared_ptr<Node> node = node_named(name.c_str());
    if (!node) return std::nullopt;
    return node->bytes;
}

std::vector<std::string> memory_file_names() {
    std::vector<std::string> names;
    for (const auto& [name, node] : system_files().names) names.push_back(name);
    return names;
}

void fail_memory_reads(const std::string& name, int nth, int error) {
    // An unknown name is ignored, so the file must be put first. Reads already made count too:
    // with nth 1 set after three reads, the fourth fails.
    if (std::shared_ptr<Node> node = node_named(name.c_str())) {
        node->fail_read_from = nth;
        node->read_error = error;
    }
}

void change_memory_file_at_read(const std::string& name, int nth, const std::string& bytes) {
    if (std::shared_ptr<Node> node = node_named(name.c_str())) {
        // The change happens only when the count equals nth, so a number already passed has no
        // effect.
        node->change_at_read = nth;
        node->changed = bytes;
    }
}

void fail_memory_seeks(const std::string& name, int error) {
    if (std::shared_ptr<Node> node = node_named(name.c_str())) node->seek_error = error;
}

void limit_memory_disk(size_t capacity, int error) {
    system_files().capacity = capacity;
    system_files().full_error = error;
}

void reset_memory_files() {
    system_files() = MemoryFileSystem{};
}

int raw_error() { return system_files().last_error; }

FileFailure raw_failure(int error) {
    switch (error) {
    case 0: return {FileError::Other, "il sistema non ha preso tutti i byte"};
    case ENOENT: return {FileError::NotFound, ""};
    case EACCES: return {FileError::PermissionDenied, ""};
    case EEXIST: return {FileError::Exists, ""};
    case ENOSPC: return {FileError::DiskFull, ""};
    case EIO: return {FileError::InputOutput, ""};
    case ESPIPE: return {FileError::CannotGoBack, ""};
    default: return {FileError::Other, std::strerror(error)};
    }
}

int raw_open(const char* name, RawOpen how, FileFailure& failure) {
    std::shared_ptr<Node> node = node_named(name);
    // The two modes that create need the name to be free, the others need it to exist; neither
    // refusal touches last_error.
    bool creates = how == RawOpen::CreateNew || how == RawOpen::AppendNew;
    if (creates && node) {
        failure = {FileError::Exists, ""};
        return -1;
    }
    if (!creates && !node) {
        failure = {FileError::NotFound, ""};
        return -1;
    }
    if (creates) {
        node = std::make_shared<Node>();
        system_files().names[name] = node;
    }
    return new_descriptor(node, how == RawOpen::AppendExisting || how == RawOpen::AppendNew);
}

long raw_read(int fd, void* into, size_t count) {
    Descriptor* d = descriptor_of(fd);
    if (d == nullptr) return failed(EBADF);
    Node& node = *d->node;
    // Counted before the faults are looked at, so nth 1 means the first read. Reads at the end of
    // the file count as well.
    ++node.reads;
    if (node.change_at_read == node.reads) node.bytes = node.changed;
    if (node.fail_read_from > 0 && node.reads >= node.fail_read_from) return failed(node.read_error);
    // The position may lie past the end after a seek or a change of bytes, where the subtraction
    // would wrap. With 10 bytes, position 8 and count 4, this gives 2, and the next read returns
    // 0.
    size_t n = d->position < node.bytes.size() ? node.bytes.size() - d->position : 0;
    if (n > count) n = count;
    if (n == 0) return 0;
    node.bytes.copy(static_cast<char*>(into), n, d->position);
    d->position += n;
    return (long)n;
}

long raw_read_at(int fd, void* into, size_t count, int64_t offset) {
    Descriptor* d = descriptor_of(fd);
    if (d == nullptr) return failed(EBADF);
    size_t position = d->position;
    // The position is lent to raw_read and put back even when it fails. The read is counted like
    // any other, but a seek fault does not stop it.
    d->position = (size_t)offset;
    long n = raw_read(fd, into, count);
    d->position = position;
    return n;
}

long raw_write(int fd, const void* from, size_t count) {
    Descriptor* d = descriptor_of(fd);
    if (d == nullptr) return failed(EBADF);
    Node& node = *d->node;
    if (d->append) d->position = node.bytes.size();
    MemoryFileSystem& files = system_files();
    if (files.capacity > 0) {
        size_t used = 0;
        for (const auto& [name, each] : files.names) used += each->bytes.size();
        size_t grows = d->position + count > node.bytes.size() ? d->position + count - node.bytes.size() : 0;
        if (used + grows > files.capacity) {
            size_t room = files.capacity > used ? files.capacity - used : 0;
            if (room == 0) return failed(files.full_error);
            // Cuts the write to what fits. With one file of 10 bytes, position 8, count 6 and
            // capacity 12, the write would grow it by 4 but room is 2, so count becomes 12 - 8 = 4
            // and the file ends at 12.
            count = std::min(count, node.bytes.size() + room - std::min(d->position, node.bytes.size() + room));
            if (count == 0) return failed(files.full_error);
        }
    }
    // A write past the end first fills the gap with zero bytes.
    if (node.bytes.size() < d->position) node.bytes.resize(d->position);
    node.bytes.replace(d->position, count, static_cast<const char*>(from), count);
    d->position += count;
    return (long)count;
}

int64_t raw_seek(int fd, int64_t offset, int from) {
    Descriptor* d = descriptor_of(fd);
    if (d == nullptr) return failed(EBADF);
    if (d->node->stream) return failed(ESPIPE);
    if (d->node->seek_error != 0) return failed(d->node->seek_error);
    int64_t base = from == RAW_FROM_START ? 0 : from == RAW_FROM_CURRENT ? (int64_t)d->position : (int64_t)d->node->bytes.size();
    // A refused seek leaves the position where it was; one past the end is allowed and does not
    // grow the file.
    if (base + offset < 0) return failed(EINVAL);
    d->position = (size_t)(base + offset);
    return (int64_t)d->position;
}

int raw_truncate(int fd, int64_t length) {
    Descriptor* d = descriptor_of(fd);
    if (d == nullptr) return failed(EBADF);
    // Growing adds zero bytes. Positions stay, even those now past the end.
    if (!d->node->stream) d->node->bytes.resize((size_t)length);
    return 0;
}

int64_t raw_size(int fd) {
    Descriptor* d = descriptor_of(fd);
    return d == nullptr || d->node->stream ? -1 : (int64_t)d->node->bytes.size();
}

int raw_close(int fd) {
    Descriptor* d = descriptor_of(fd);
    if (d == nullptr) return failed(EBADF);
    d->open = false;
    return 0;
}

int raw_remove(const char* name) {
    if (system_files().names.erase(name) == 0) return failed(ENOENT);
    return 0;
}

int raw_rename(const char* from, const char* to) {
    std::shared_ptr<Node> node = node_named(from);
    if (!node) return failed(ENOENT);
    // Erasing before assigning lets a file be renamed to its own name without being lost; node
    // keeps the bytes alive in between.
    system_files().names.erase(from);
    system_files().names[to] = node;
    return 0;
}

int raw_standard_output() { return failed(EBADF); }

bool raw_same_file(const char* name, int fd) {
    Descriptor* d = descriptor_of(fd);
    // Compares the nodes, not the bytes: two files with equal contents are different.
    return d != nullptr && node_named(name) == d->node;
}

bool raw_is_regular_file(int fd) {
    Descriptor* d = descriptor_of(fd);
    return d != nullptr && !d->node->stream;
}

bool raw_can_seek(int fd) { return raw_is_regular_file(fd); }

bool raw_info_of_name(const char* name, bool, RawFileInfo& info, FileFailure&) {
    std::shared_ptr<Node> node = node_named(name);
    // A missing name still returns true, with info left at its defaults.
    info = RawFileInfo{};
    if (node) info = {node->stream ? RawFileKind::Fifo : RawFileKind::Regular, 1, 0644, 0, 0};
    return true;
}

bool raw_read_link(const char*, std::string&) { return false; }
int raw_copy_access(int, const RawFileInfo&) { return 0; }
int raw_sync(int) { return 0; }
void raw_advise_large_pages(void*, size_t) {}
int raw_lock(int) { return 0; }
