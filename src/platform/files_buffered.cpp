// Files, readers and writers over the system's calls; the same on every system.
#include "platform/files.h"

#include "platform/files_raw.h"

namespace {

// Result: false when the system took fewer than all the bytes.
bool write_all(int descriptor, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        long n = raw_write(descriptor, bytes, count);
        if (n <= 0) return false;
        bytes += n;
        count -= (size_t)n;
    }
    return true;
}

OpenedFile open_raw(const std::string& name, RawOpen how) {
    RawFailure failure;
    int descriptor = raw_open(name.c_str(), how, failure);
    if (descriptor < 0) return {File(), failure.error, failure.message};
    return {File(descriptor), FileError::None, ""};
}

}  // namespace

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (is_open()) raw_close(descriptor_);
        descriptor_ = other.release();
    }
    return *this;
}

File::~File() {
    if (is_open()) raw_close(descriptor_);
}

bool File::close() {
    if (!is_open()) return false;
    return raw_close(release()) == 0;
}

int File::release() {
    int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

OpenedFile open_for_reading(const std::string& name) { return open_raw(name, RawOpen::ReadOnly); }

OpenedFile open_for_update(const std::string& name) { return open_raw(name, RawOpen::ReadWrite); }

OpenedFile create_new_file(const std::string& name) { return open_raw(name, RawOpen::CreateNew); }

bool truncate_file(File& file) { return file.is_open() && raw_truncate(file.descriptor()) == 0; }

bool remove_file(const std::string& name) { return raw_remove(name.c_str()) == 0; }

bool rename_file(const std::string& from, const std::string& to) { return raw_rename(from.c_str(), to.c_str()) == 0; }

File standard_output() { return File(raw_standard_output()); }

std::optional<int64_t> file_size(const File& file) {
    if (!file.is_open()) return std::nullopt;
    int64_t size = raw_size(file.descriptor());
    if (size < 0) return std::nullopt;
    return size;
}

bool seek_from_start(File& file, int64_t offset) {
    if (offset < 0 || !file.is_open()) return false;
    return raw_seek(file.descriptor(), offset, RAW_FROM_START) == 0;
}

bool seek_to_end(File& file) { return file.is_open() && raw_seek(file.descriptor(), 0, RAW_FROM_END) == 0; }

bool is_same_file(const std::string& name, const File& file) {
    return file.is_open() && raw_same_file(name.c_str(), file.descriptor());
}

int FileReader::refill_and_read() {
    next_ = end_ = buffer_.data();
    if (!file_.is_open()) return -1;
    long n = raw_read(file_.descriptor(), buffer_.data(), buffer_.size());
    if (n <= 0) return -1;
    end_ = next_ + n;
    return *next_++;
}

bool FileReader::seek(int64_t offset) {
    if (!seek_from_start(file_, offset)) return false;
    next_ = end_ = nullptr;
    return true;
}

FileWriter::~FileWriter() {
    if (next_ != buffer_.data()) (void)flush();
}

void FileWriter::write_through(const void* bytes, size_t count) {
    (void)flush();
    if (count >= buffer_.size()) {
        if (!file_.is_open() || !write_all(file_.descriptor(), static_cast<const uint8_t*>(bytes), count)) failed_ = true;
        return;
    }
    std::memcpy(next_, bytes, count);
    next_ += count;
}

bool FileWriter::flush() {
    uint8_t* start = buffer_.data();
    size_t count = (size_t)(next_ - start);
    if (count > 0 && (!file_.is_open() || !write_all(file_.descriptor(), start, count))) failed_ = true;
    next_ = start;
    return !failed_;
}

void FileWriter::write_pages() {
    uint8_t* start = buffer_.data();
    size_t held = (size_t)(next_ - start);
    size_t pages = held & ~(FILE_PAGE_SIZE - 1);
    if (pages == 0 || held - pages > (size_t)(end_ - start) / 2) {
        (void)flush();
        return;
    }
    if (!file_.is_open() || !write_all(file_.descriptor(), start, pages)) failed_ = true;
    std::memmove(start, start + pages, held - pages);
    next_ = start + (held - pages);
}

bool FileWriter::close() {
    bool flushed = flush();
    bool closed = file_.close();
    return flushed && closed;
}
