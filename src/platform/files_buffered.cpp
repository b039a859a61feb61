// Files, readers and writers over the system's calls; the same on every system.
#include "platform/files.h"

#include "platform/files_raw.h"
#include "platform/io_worker.h"

#include <utility>

// The second buffer of a reader that reads ahead or a writer that writes behind: the worker
// fills it or writes it out while the caller works on the first.
struct BackgroundBuffer {
    BackgroundBuffer(size_t size, size_t page_offset) : spare(size, page_offset) {}
    ByteBuffer spare;
    IoWorker worker;
    bool started = false;  // a job on spare was started and its result not yet taken
};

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

long run_io_job(const IoJob& job) {
    if (job.direction == IoDirection::Read) return raw_read(job.descriptor, job.data, job.count);
    return write_all(job.descriptor, job.data, job.count) ? (long)job.count : -1;
}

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

FileReader::FileReader(File& file, size_t buffer_size, Overlap overlap) : file_(file), buffer_(buffer_size, 0) {
    if (overlap == Overlap::Background && file.is_open() && raw_is_regular_file(file.descriptor()))
        ahead_ = std::make_unique<BackgroundBuffer>(buffer_size, 0);
}

FileReader::~FileReader() = default;

int FileReader::refill_and_read() {
    long n = read_next_buffer();
    next_ = end_ = buffer_.data();
    if (n <= 0) return -1;
    end_ = next_ + n;
    return *next_++;
}

// Fills the buffer with the file's next bytes; with a reader that reads ahead, takes the
// bytes read ahead and starts reading the ones after them. Result: as raw_read.
long FileReader::read_next_buffer() {
    if (!file_.is_open()) return -1;
    if (!ahead_) return raw_read(file_.descriptor(), buffer_.data(), buffer_.size());
    if (!ahead_->started) start_reading_ahead();
    long n = ahead_->worker.finish();
    ahead_->started = false;
    std::swap(buffer_, ahead_->spare);
    if (n > 0) start_reading_ahead();
    return n;
}

void FileReader::start_reading_ahead() {
    ahead_->worker.start({IoDirection::Read, file_.descriptor(), ahead_->spare.data(), ahead_->spare.size()});
    ahead_->started = true;
}

bool FileReader::seek(int64_t offset) {
    // A read under way moves the file's position: let it end first. Its bytes stay to be
    // taken if the seek fails.
    if (ahead_ && ahead_->started) (void)ahead_->worker.finish();
    if (!seek_from_start(file_, offset)) return false;
    if (ahead_) ahead_->started = false;
    next_ = end_ = nullptr;
    return true;
}

FileWriter::FileWriter(File& file, size_t buffer_size, Overlap overlap)
    : file_(file), buffer_(buffer_size, FILE_PAGE_SIZE / 2), next_(buffer_.data()), end_(next_ + buffer_size) {
    if (overlap == Overlap::Background)
        behind_ = std::make_unique<BackgroundBuffer>(buffer_size, FILE_PAGE_SIZE / 2);
}

FileWriter::~FileWriter() { (void)flush(); }

void FileWriter::write_through(const void* bytes, size_t count) {
    (void)flush();
    if (count >= buffer_.size()) {
        if (!file_.is_open() || !write_all(file_.descriptor(), static_cast<const uint8_t*>(bytes), count)) failed_ = true;
        return;
    }
    std::memcpy(next_, bytes, count);
    next_ += count;
}

// Writes the first count bytes held and keeps the rest at the start of the buffer. A writer
// that writes behind hands them to its worker and goes on in its other buffer.
void FileWriter::write_front(size_t count) {
    uint8_t* start = buffer_.data();
    size_t rest = (size_t)(next_ - start) - count;
    if (!behind_) {
        if (count > 0 && (!file_.is_open() || !write_all(file_.descriptor(), start, count))) failed_ = true;
        std::memmove(start, start + count, rest);
        next_ = start + rest;
        return;
    }
    finish_writing_behind();
    if (count > 0 && !file_.is_open()) failed_ = true;
    if (count > 0 && file_.is_open()) {
        behind_->worker.start({IoDirection::Write, file_.descriptor(), start, count});
        behind_->started = true;
    }
    std::memcpy(behind_->spare.data(), start + count, rest);
    std::swap(buffer_, behind_->spare);
    next_ = buffer_.data() + rest;
    end_ = buffer_.data() + buffer_.size();
}

void FileWriter::finish_writing_behind() {
    if (!behind_ || !behind_->started) return;
    if (behind_->worker.finish() < 0) failed_ = true;
    behind_->started = false;
}

bool FileWriter::flush() {
    write_front((size_t)(next_ - buffer_.data()));
    finish_writing_behind();
    return !failed_;
}

void FileWriter::write_pages() {
    size_t held = (size_t)(next_ - buffer_.data());
    size_t pages = held & ~(FILE_PAGE_SIZE - 1);
    if (pages == 0 || held - pages > buffer_.size() / 2) {
        (void)flush();
        return;
    }
    write_front(pages);
}

bool FileWriter::close() {
    bool flushed = flush();
    bool closed = file_.close();
    return flushed && closed;
}
