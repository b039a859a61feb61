// Files, readers and writers over the system's calls; the same on every system.
#include "platform/files.h"

#include "platform/console.h"
#include "platform/files_raw.h"
#include "platform/io_worker.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

// The second buffer of a reader that reads ahead or a writer that writes behind: the worker
// fills it or writes it out while the caller works on the first.
struct BackgroundBuffer {
    // Size and page offset must match the owner's first buffer: the two are swapped whole, and the
    // owner then works with the spare's size as its own.
    BackgroundBuffer(size_t size, size_t page_offset) : spare(size, page_offset) {}
    ByteBuffer spare;
    // Declared after spare, so it is destroyed first, while the memory its job uses still exists.
    IoWorker worker;
    bool started = false;  // a job on spare was started and its result not yet taken
};

namespace {

// Result: false when the system took fewer than all the bytes; error is then its reason (0
// when it took none and said nothing).
bool write_all(int descriptor, const uint8_t* bytes, size_t count, int& error) {
    while (count > 0) {
        long n = raw_write(descriptor, bytes, count);
        // A result of 0 ends the loop as a failure too; otherwise a system that takes nothing
        // would keep it turning forever.
        if (n <= 0) {
            error = n < 0 ? raw_error() : 0;
            return false;
        }
        // A short write goes on from where it stopped: of 10 bytes with 4 taken, the next call
        // gets the remaining 6.
        bytes += n;
        count -= (size_t)n;
    }
    return true;
}

OpenedFile open_raw(const std::string& name, RawOpen how) {
    FileFailure failure;
    int descriptor = raw_open(name.c_str(), how, failure);
    if (descriptor < 0) return {File(), failure.error, failure.message};
    return {File(descriptor), FileError::None, ""};
}

}  // namespace

IoResult run_io_job(const IoJob& job) {
    if (job.direction == IoDirection::Read) {
        long n = raw_read(job.descriptor, job.data, job.count);
        return {n, n < 0 ? raw_error() : 0};
    }
    int error = 0;
    begin_lane_write();
    bool written = write_all(job.descriptor, job.data, job.count, error);
    end_lane_write();
    if (!written) return {-1, error};
    return {(long)job.count, 0};
}

File& File::operator=(File&& other) noexcept {
    // Without this test, assigning a file to itself would close the descriptor it is about to
    // keep.
    if (this != &other) {
        if (is_open()) raw_close(descriptor_);
        descriptor_ = other.release();
    }
    return *this;
}

// A failure to close is lost here; a caller that must know of it calls close() first.
File::~File() {
    if (is_open()) raw_close(descriptor_);
}

bool File::close() {
    FileFailure ignored;
    return close(ignored);
}

bool File::close(FileFailure& failure) {
    if (!is_open()) {
        failure = {FileError::Other, "il file non e' aperto"};
        return false;
    }
    // The descriptor is given up before the result is known, so even after a failed close the
    // destructor cannot close the same number again, which may by then belong to another file.
    if (raw_close(release()) == 0) return true;
    failure = raw_failure(raw_error());
    return false;
}

// Hands the descriptor to the caller, who must close it; this object then counts as closed.
int File::release() {
    int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

// Links are followed where the system's layer can. A missing name and a failed lookup both give
// false, and the reason is dropped.
bool names_regular_file(const std::string& name) {
    RawFileInfo info;
    FileFailure failure;
    return raw_info_of_name(name.c_str(), true, info, failure) && info.kind == RawFileKind::Regular;
}

OpenedFile open_for_reading(const std::string& name) { return open_raw(name, RawOpen::ReadOnly); }

OpenedFile open_for_update(const std::string& name) { return open_raw(name, RawOpen::ReadWrite); }

OpenedFile create_new_file(const std::string& name) { return open_raw(name, RawOpen::CreateNew); }

bool truncate_file(File& file, int64_t length) {
    return file.is_open() && raw_truncate(file.descriptor(), length) == 0;
}

bool remove_file(const std::string& name) { return raw_remove(name.c_str()) == 0; }

bool rename_file(const std::string& from, const std::string& to) { return raw_rename(from.c_str(), to.c_str()) == 0; }

// The descriptor is a duplicate, so closing this File leaves the process's own standard output
// open.
File standard_output() { return File(raw_standard_output()); }

std::optional<int64_t> file_size(const File& file) {
    if (!file.is_open()) return std::nullopt;
    int64_t size = raw_size(file.descriptor());
    if (size < 0) return std::nullopt;
    return size;
}

bool seek_from_start(File& file, int64_t offset) {
    if (offset < 0 || !file.is_open()) return false;
    return raw_seek(file.descriptor(), offset, RAW_FROM_START) >= 0;
}

// Fills the whole span or fails; after a failure the bytes read so far stay in it. An empty span
// succeeds on any open file.
bool read_at(const File& file, int64_t offset, std::span<uint8_t> into, FileFailure& failure) {
    if (!file.is_open()) {
        failure = {FileError::Other, "il file non e' aperto"};
        return false;
    }
    for (size_t done = 0; done < into.size();) {
        // Offset and destination advance together: for 10 bytes at offset 100, a first read of 4
        // leaves 6 to be read at 104.
        long n = raw_read_at(file.descriptor(), into.data() + done, into.size() - done, offset + (int64_t)done);
        if (n < 0) {
            failure = raw_failure(raw_error());
            return false;
        }
        if (n == 0) {
            failure = {FileError::Other, "il file e' finito prima del previsto"};
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

bool is_same_file(const std::string& name, const File& file) {
    return file.is_open() && raw_same_file(name.c_str(), file.descriptor());
}

ByteBuffer::ByteBuffer(size_t size, size_t page_offset) : size_(size) {
    bool large = size >= LARGE_BUFFER_MIN;
    size_t alignment = large ? LARGE_PAGE_SIZE : FILE_PAGE_SIZE;
    // The extra room covers the worst case: aligning skips up to alignment - 1 bytes and the page
    // offset adds up to FILE_PAGE_SIZE - 1. The bytes are not initialised.
    storage_.reset(new uint8_t[size + alignment + FILE_PAGE_SIZE]);
    uintptr_t start = reinterpret_cast<uintptr_t>(storage_.get());
    // Rounds up to a multiple of alignment, which must be a power of two: with 4096, a start of
    // 5000 becomes 8192.
    uintptr_t aligned = (start + alignment - 1) & ~(uintptr_t)(alignment - 1);
    data_ = storage_.get() + (aligned - start) + page_offset % FILE_PAGE_SIZE;
    // The advice covers whole large pages only, from the aligned address and not from data_, which
    // may lie further in.
    if (large) raw_advise_large_pages(storage_.get() + (aligned - start), size & ~(LARGE_PAGE_SIZE - 1));
}

// storage_ stays empty, so nothing is freed here and the lender must outlive the buffer.
ByteBuffer::ByteBuffer(std::span<uint8_t> borrowed) : data_(borrowed.data()), size_(borrowed.size()) {}

// A second reader over the bytes another one holds, starting at the first of them. Nothing is
// copied: the other reader must outlive this one and keep its buffer unchanged. Its failure is
// carried over, so a view of a failed reader has failed too.
FileReader::FileReader(const FileReader& whole, SameBytes)
    : file_(no_file_), buffer_(std::span<uint8_t>(whole.buffer_.data(), (size_t)(whole.end_ - whole.buffer_.data()))),
      held_from_(whole.held_from_), can_seek_(true), held_whole_(whole.held_whole_), failure_(whole.failure_) {
    next_ = buffer_.data();
    end_ = next_ + buffer_.size();
}

// The const_cast holds only because held_whole_ makes refill_and_read return before it would write
// to the buffer.
FileReader::FileReader(std::span<const uint8_t> held, SameBytes)
    : file_(no_file_), buffer_(std::span<uint8_t>(const_cast<uint8_t*>(held.data()), held.size())), can_seek_(true),
      held_whole_(true) {
    next_ = buffer_.data();
    end_ = next_ + buffer_.size();
}

FileReader::FileReader(File& file, size_t buffer_size, Overlap overlap) : file_(file), buffer_(buffer_size, 0) {
    // An empty buffer: the first byte asked for goes through refill_and_read.
    next_ = end_ = buffer_.data();
    if (!file.is_open()) return;
    can_seek_ = raw_can_seek(file.descriptor());
    // Offsets count from the start of the file, so a file handed over at position 100 starts with
    // held_from_ at 100. If the position cannot be told, 0 is used.
    if (can_seek_) held_from_ = std::max<int64_t>(raw_seek(file.descriptor(), 0, RAW_FROM_CURRENT), 0);
    if (overlap == Overlap::Background && raw_is_regular_file(file.descriptor()))
        ahead_ = std::make_unique<BackgroundBuffer>(buffer_size, 0);
}

FileReader::~FileReader() = default;

// Called when the held bytes are used up, since it drops them. Returns the next byte, already
// consumed, or -1 for both end and failure; failed() tells the two apart.
int FileReader::refill_and_read() {
    // The whole file is held: its end is here, and the bytes stay for later seeks.
    if (failed() || held_whole_) return -1;
    // Must come before the read: read_next_buffer takes held_from_ as the offset of the bytes it
    // is about to fetch.
    held_from_ += end_ - buffer_.data();
    long n = read_next_buffer();
    // Set again even when nothing came, because the buffers may have been swapped and the old
    // pointers would lead into the spare.
    next_ = end_ = buffer_.data();
    if (n <= 0) return -1;
    end_ = next_ + n;
    return *next_++;
}

// Fills the buffer with the file's next bytes; with a reader that reads ahead, takes the
// bytes read ahead and starts reading the ones after them, for as long as more than a buffer
// is wanted. Result: as raw_read; a failure is kept in failure_.
long FileReader::read_next_buffer() {
    if (!file_.is_open()) {
        failure_ = {FileError::Other, "il file non e' aperto"};
        return -1;
    }
    // A job already started is always taken, even if no more is wanted: it has moved the file's
    // position, and a direct read would skip its bytes.
    if (ahead_ && (ahead_->started || wants_beyond(held_from_ + (int64_t)buffer_.size()))) {
        if (!ahead_->started) start_reading_ahead();
        IoResult read = ahead_->worker.finish();
        ahead_->started = false;
        if (read.count < 0) {
            failure_ = raw_failure(read.error);
            return -1;
        }
        // The caller's old buffer becomes the spare, and the next job overwrites it.
        std::swap(buffer_, ahead_->spare);
        if (read.count > 0 && wants_beyond(held_from_ + read.count)) start_reading_ahead();
        return read.count;
    }
    // In turn, and no more than is wanted.
    size_t size = buffer_.size();
    // A negative wanted_until_ means nothing was announced, and a full buffer is read.
    if (wanted_until_ >= 0) {
        // At least 1, so that a caller reading past what it announced still gets a page and not a
        // false end of file.
        int64_t wanted = std::max<int64_t>(wanted_until_ - held_from_, 1);
        // Rounded up to whole pages: with pages of 4096, 5000 wanted bytes become 8192.
        int64_t pages = (wanted + (int64_t)FILE_PAGE_SIZE - 1) & ~(int64_t)(FILE_PAGE_SIZE - 1);
        size = (size_t)std::min<int64_t>(pages, (int64_t)size);
    }
    long n = raw_read(file_.descriptor(), buffer_.data(), size);
    if (n < 0) failure_ = raw_failure(raw_error());
    return n;
}

std::optional<std::span<const uint8_t>> FileReader::hold_whole(
    const std::function<void(std::span<const uint8_t> held)>& on_held) {
    if (failed()) return std::nullopt;
    if (!file_.is_open() || raw_seek(file_.descriptor(), 0, RAW_FROM_START) < 0) {
        failure_ = file_.is_open() ? raw_failure(raw_error()) : FileFailure{FileError::Other, "il file non e' aperto"};
        return std::nullopt;
    }
    std::optional<size_t> read = can_seek_ && buffer_.size() >= HELD_SIDE_BY_SIDE_MIN ? read_shares_side_by_side(on_held)
                                                                                       : read_in_turn(on_held);
    if (!read) return std::nullopt;
    size_t held = *read;
    uint8_t more;
    long beyond = held == buffer_.size() ? raw_read(file_.descriptor(), &more, 1) : 0;
    if (beyond != 0) {
        failure_ = beyond < 0 ? raw_failure(raw_error()) : FileFailure{FileError::Other, "il file e' cresciuto mentre lo si leggeva"};
        return std::nullopt;
    }
    held_from_ = 0;
    next_ = buffer_.data();
    end_ = next_ + held;
    held_whole_ = true;
    return std::span<const uint8_t>(next_, held);
}

std::optional<size_t> FileReader::read_in_turn(const std::function<void(std::span<const uint8_t> held)>& on_held) {
    size_t held = 0;
    for (long n; held < buffer_.size(); held += (size_t)n) {
        n = raw_read(file_.descriptor(), buffer_.data() + held, std::min(buffer_.size() - held, FILE_BUFFER_SIZE));
        if (n < 0) {
            failure_ = raw_failure(raw_error());
            return std::nullopt;
        }
        if (n == 0) break;
        if (on_held) on_held(std::span<const uint8_t>(buffer_.data(), held + (size_t)n));
    }
    return held;
}

// Each lane reads a share of the file at its own offsets, so that the copies, and the faults
// of the fresh pages they fill, go on side by side; the first share is read on the caller's
// lane, which gives on_held its bytes as they come and then those of each share after it as
// it ends. The bytes held are those up to the first share that came short, as a read in turn
// would have stopped there; a failure counts only before that.
std::optional<size_t> FileReader::read_shares_side_by_side(
    const std::function<void(std::span<const uint8_t> held)>& on_held) {
    struct Share {
        size_t from = 0, to = 0, done = 0;
        std::optional<FileFailure> failure;
    };
    const size_t size = buffer_.size();
    const size_t lanes = std::clamp<size_t>(size / (HELD_SIDE_BY_SIDE_MIN / 2), 1, std::min(worker_lanes(), HELD_LANES_AT_MOST));
    std::vector<Share> shares(lanes);
    for (size_t k = 0; k < lanes; ++k) {
        // Whole pages, the last share up to the end.
        shares[k].from = k == 0 ? 0 : shares[k - 1].to;
        shares[k].to = k + 1 == lanes ? size : share_start(size, lanes, k + 1) & ~(FILE_PAGE_SIZE - 1);
        shares[k].done = shares[k].from;
    }
    const int fd = file_.descriptor();
    auto read_share = [&](Share& share, bool tell) {
        while (share.done < share.to) {
            long n = raw_read_at(fd, buffer_.data() + share.done, std::min(share.to - share.done, FILE_BUFFER_SIZE),
                                 (int64_t)share.done);
            if (n < 0) {
                share.failure = raw_failure(raw_error());
                return;
            }
            if (n == 0) return;
            share.done += (size_t)n;
            if (tell && on_held) on_held(std::span<const uint8_t>(buffer_.data(), share.done));
        }
    };
    std::vector<std::unique_ptr<TaskWorker>> workers;
    for (size_t k = 1; k < lanes; ++k) {
        workers.push_back(std::make_unique<TaskWorker>());
        workers.back()->start([&, k] { read_share(shares[k], false); });
    }
    read_share(shares[0], true);
    for (std::unique_ptr<TaskWorker>& worker : workers) worker->finish();
    end_together(workers);
    size_t held = 0;
    for (size_t k = 0; k < lanes; ++k) {
        const Share& share = shares[k];
        if (share.failure) {
            failure_ = *share.failure;
            return std::nullopt;
        }
        held = share.done;
        if (k > 0 && on_held) on_held(std::span<const uint8_t>(buffer_.data(), held));
        if (share.done < share.to) break;
    }
    // On from the bytes held, as a read in turn would be, for the look beyond them.
    if (raw_seek(fd, (int64_t)held, RAW_FROM_START) < 0) {
        failure_ = raw_failure(raw_error());
        return std::nullopt;
    }
    return held;
}

// Keeps an absolute offset, so it survives refills: with held_from_ 8192 and next_ 100 bytes in, a
// count of 500 gives 8792.
void FileReader::expect(int64_t count) {
    wanted_until_ = count < 0 ? -1 : held_from_ + (next_ - buffer_.data()) + count;
}

// Reads from the file's current position. Until finish() returns, neither spare nor that position
// may be touched.
void FileReader::start_reading_ahead() {
    ahead_->worker.start({IoDirection::Read, file_.descriptor(), ahead_->spare.data(), ahead_->spare.size()});
    ahead_->started = true;
}

void FileReader::prefetch(int64_t offset, int64_t count) const {
    int64_t held = end_ - buffer_.data();
    if (offset < held_from_ || offset >= held_from_ + held || count <= 0) return;
    const uint8_t* from = buffer_.data() + (offset - held_from_);
    // Cut at the last held byte, as nothing is read from the file for a hint.
    const uint8_t* to = from + std::min(count, held_from_ + held - offset);
    for (const uint8_t* line = from; line < to; line += 64) __builtin_prefetch(line);
}

// A negative offset is refused without marking the reader as failed; a failed system call marks it
// for good.
bool FileReader::seek(int64_t offset) {
    if (offset < 0) return false;
    if (failed()) return false;
    // What was expected was for the bytes from the old position.
    wanted_until_ = -1;
    // Bytes held are kept: a block that starts among them needs no read.
    int64_t held = end_ - buffer_.data();
    // The end itself counts as held: next_ then equals end_ and the next read refills from exactly
    // there.
    if (offset >= held_from_ && offset <= held_from_ + held) {
        next_ = buffer_.data() + (offset - held_from_);
        return true;
    }
    // Past the end of a file held whole, the reader stands at its end and the next read gives -1.
    if (held_whole_) {
        next_ = end_;
        return true;
    }
    if (!can_seek_) return skip_to(offset);
    // A read under way moves the file's position: let it end first.
    if (ahead_ && ahead_->started) {
        (void)ahead_->worker.finish();
        // The result is dropped, even a failure: those bytes belong to the old position.
        ahead_->started = false;
    }
    if (!file_.is_open() || raw_seek(file_.descriptor(), offset, RAW_FROM_START) < 0) {
        failure_ = file_.is_open() ? raw_failure(raw_error()) : FileFailure{FileError::Other, "il file non e' aperto"};
        return false;
    }
    held_from_ = offset;
    next_ = end_ = buffer_.data();
    return true;
}

// Reads on to offset in a file that can only be read on, dropping what it reads.
bool FileReader::skip_to(int64_t offset) {
    if (offset < held_from_) {
        failure_ = {FileError::CannotGoBack, ""};
        return false;
    }
    while (offset > held_from_ + (end_ - buffer_.data())) {
        next_ = end_;
        // If the file ends before offset, the reader is left at the end and this still counts as
        // success, as seeking past the end does elsewhere.
        if (refill_and_read() < 0) return !failed();
        // refill_and_read has consumed a byte; it is put back, since offset may be that very byte.
        --next_;
    }
    next_ = buffer_.data() + (offset - held_from_);
    return true;
}

FileWriter::FileWriter(File& file, size_t buffer_size, Overlap overlap)
    : file_(file), buffer_(buffer_size, FILE_PAGE_SIZE / 2), next_(buffer_.data()), end_(next_ + buffer_size) {
    if (overlap == Overlap::Background)
        behind_ = std::make_unique<BackgroundBuffer>(buffer_size, FILE_PAGE_SIZE / 2);
}

// Without a second buffer, so the sink is called on the caller's thread. Only its address is kept:
// it must outlive the writer, whose destructor still flushes into it.
FileWriter::FileWriter(ByteSink& sink, size_t buffer_size)
    : file_(no_file_), sink_(&sink), buffer_(buffer_size, FILE_PAGE_SIZE / 2), next_(buffer_.data()),
      end_(next_ + buffer_size) {}

// A failure here reaches nobody; call flush() or close() before to learn of it.
FileWriter::~FileWriter() { (void)flush(); }

void FileWriter::fail(const FileFailure& failure) {
    // The first failure is kept, since later ones are often just its consequences.
    if (!failed_) failure_ = failure;
    failed_ = true;
}

// Writes count bytes at once; a failure is kept.
void FileWriter::write_now(const uint8_t* bytes, size_t count) {
    if (count == 0) return;
    if (sink_ != nullptr) {
        sink_->take(bytes, count);
        return;
    }
    int error = 0;
    if (!file_.is_open())
        fail({FileError::Other, "il file non e' aperto"});
    else if (!write_all(file_.descriptor(), bytes, count, error))
        fail(raw_failure(error));
}

void FileWriter::write_through(const void* bytes, size_t count) {
    (void)flush();
    // The flush has emptied the buffer and waited for the worker, so a large block can go straight
    // out in order, and a smaller one surely fits.
    if (count >= buffer_.size()) {
        write_now(static_cast<const uint8_t*>(bytes), count);
        return;
    }
    std::memcpy(next_, bytes, count);
    next_ += count;
}

// Writes the first count bytes held and keeps the rest at the start of the buffer. A writer
// that writes behind hands them to its worker and goes on in its other buffer.
void FileWriter::write_front(size_t count) {
    uint8_t* start = buffer_.data();
    // count must not exceed the bytes held, or this subtraction wraps around.
    size_t rest = (size_t)(next_ - start) - count;
    if (!behind_) {
        write_now(start, count);
        // Source and destination can overlap, hence memmove; the copy below goes between two
        // separate buffers.
        std::memmove(start, start + count, rest);
        next_ = start + rest;
        return;
    }
    // The worker may still be reading the spare, which is about to be overwritten.
    finish_writing_behind();
    if (count > 0 && !file_.is_open()) fail({FileError::Other, "il file non e' aperto"});
    if (count > 0 && file_.is_open()) {
        behind_->worker.start({IoDirection::Write, file_.descriptor(), start, count});
        behind_->started = true;
    }
    std::memcpy(behind_->spare.data(), start + count, rest);
    std::swap(buffer_, behind_->spare);
    next_ = buffer_.data() + rest;
    end_ = buffer_.data() + buffer_.size();
}

// A failed background write becomes known only here, so it may show up one buffer later than the
// call that caused it.
void FileWriter::finish_writing_behind() {
    if (!behind_ || !behind_->started) return;
    IoResult written = behind_->worker.finish();
    behind_->started = false;
    if (written.count < 0) fail(raw_failure(written.error));
}

bool FileWriter::flush() {
    write_front((size_t)(next_ - buffer_.data()));
    finish_writing_behind();
    // Also false for any earlier failure, not just one of this flush.
    return !failed_;
}

void FileWriter::write_pages() {
    size_t held = (size_t)(next_ - buffer_.data());
    size_t pages = held & ~(FILE_PAGE_SIZE - 1);
    // Leaves at least half the buffer free on return. With pages of 4096, 10000 held bytes write
    // 8192 and keep 1808; if that rest were over half the buffer, or there were no full page,
    // everything is written.
    if (pages == 0 || held - pages > buffer_.size() / 2) {
        (void)flush();
        return;
    }
    write_front(pages);
}

bool FileWriter::close() {
    bool flushed = flush();
    if (sink_ != nullptr) return flushed;
    FileFailure failure;
    // The file is closed even when the flush failed, but the flush's failure is the one reported.
    bool closed = file_.close(failure);
    if (flushed && !closed) fail(failure);
    return flushed && closed;
}
