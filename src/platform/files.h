// Files: raw bytes both ways, never a translation of line ends. A File closes itself; bytes
// go in and out through a FileReader and a FileWriter, which own a buffer each so that a byte
// at a time costs no system call. Loops that must go faster than a call per byte work on the
// buffered bytes directly (buffered() / consume(n), room() / commit(n)).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Why a file could not be opened, created, read, written, positioned or closed.
enum class FileError {
    None,
    NotFound,            // no such file, or a folder on its way that does not exist
    PermissionDenied,
    IsFolder,            // the name leads to a folder, not a file
    Exists,              // a new file was asked for, and the name is taken
    DiskFull,
    QuotaExceeded,
    TooLarge,            // the file would grow past what the system or the user's limit allows
    ReadOnlyFileSystem,
    InputOutput,         // the device failed
    CannotGoBack,        // a pipe or a device cannot be positioned before what was read of it
    Other,               // see message
};

// A failure and, for FileError::Other, the system's own words for it.
struct FileFailure {
    FileError error = FileError::None;
    std::string message;
};

// An open file, or none. Closes itself when it goes; moves, never copies.
class File {
public:
    File() = default;
    explicit File(int descriptor) : descriptor_(descriptor) {}
    File(File&& other) noexcept : descriptor_(other.release()) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool is_open() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }

    // Closes the file now. Result: false when the system says the close failed, and why in
    // failure. The file is gone either way (a descriptor is never closed twice).
    [[nodiscard]] bool close();
    [[nodiscard]] bool close(FileFailure& failure);

private:
    int release();
    int descriptor_ = -1;
};

// An open file, or why there is none.
struct OpenedFile {
    File file;
    FileError error = FileError::None;
    std::string system_message;  // the system's own words, for FileError::Other
    FileFailure failure() const { return {error, system_message}; }
};

// The characters that separate the folders of a file name.
#ifdef _WIN32
constexpr std::string_view FOLDER_SEPARATORS = "\\/";
#else
constexpr std::string_view FOLDER_SEPARATORS = "/";
#endif

// Where the last component of name begins: right after its last folder separator.
inline size_t last_component_start(std::string_view name) {
    size_t separator = name.find_last_of(FOLDER_SEPARATORS);
    return separator == std::string_view::npos ? 0 : separator + 1;
}

// True when the last component of name is empty ("roms/"): the name is a folder's.
inline bool names_folder(std::string_view name) { return !name.empty() && last_component_start(name) == name.size(); }

// True when name is a regular file's (through links): one that opening does not wait on, as
// it may on a pipe's.
bool names_regular_file(const std::string& name);

// Opens an existing file for reading only. A folder is refused.
OpenedFile open_for_reading(const std::string& name);

// Opens an existing file for reading and writing, as it is. Never creates a file; a folder
// is refused.
OpenedFile open_for_update(const std::string& name);

// Creates a new, empty file and opens it for reading and writing. Fails (Exists) when the
// name is taken, so that it can never empty a file that an earlier open could not reach.
OpenedFile create_new_file(const std::string& name);

// Cuts an open regular file to length bytes; a device or a pipe keeps no bytes and is left
// alone. Result: true when it is done.
bool truncate_file(File& file, int64_t length = 0);

// Removes the file of that name. Result: true when it is gone.
bool remove_file(const std::string& name);

// Gives the file named from the name to, in place of any file of that name. Result: true
// when it is done; on failure both files are as they were.
bool rename_file(const std::string& from, const std::string& to);

// The process's standard output as a file of its own, in binary mode: closing it leaves
// standard output open.
File standard_output();

// The size of an open file in bytes, or nothing when it has none that a read would reach the
// end of: a pipe, a terminal or a character device.
std::optional<int64_t> file_size(const File& file);

// Positions the file. A negative offset or a failing seek leaves the position as it was.
// Result: true when the position was set.
bool seek_from_start(File& file, int64_t offset);

// Reads into.size() bytes of the file from offset on. Where the system can, the file's
// position stays as it was, so that a reader may go on reading from it at the same time.
// Result: true when every byte was read; why not in failure (a file that ends before them).
bool read_at(const File& file, int64_t offset, std::span<uint8_t> into, FileFailure& failure);

// True when name leads to the open file itself, also through a link.
bool is_same_file(const std::string& name, const File& file);

// The size of the buffers that readers and writers get unless told otherwise: large enough
// that a block costs few system calls, small enough to stay near the processor's caches.
constexpr size_t FILE_BUFFER_SIZE = 512 * 1024;
constexpr size_t FILE_PAGE_SIZE = 4096;

// Whether a reader reads its next buffer, and a writer writes its last one, on a thread
// beside the caller while the caller works on the buffer in hand. A reader reads ahead only
// from a regular file: a pipe or a terminal could keep it waiting for bytes never sent.
enum class Overlap { None, Background };

// A buffer of bytes on the heap for one reader or writer, starting page_offset bytes into a
// page. A reader's buffer starts on a page and a writer's half a page in: when a script grows
// as fast as its image is read, the loads from the one and the stores to the other would
// otherwise fall on the same place in their pages, which processors take for a dependency.
// A buffer of LARGE_BUFFER_MIN bytes or more, one that holds a whole image read in any order,
// starts on a large page and asks the system for large pages: its addresses then miss the
// processor's translation cache seldom.
constexpr size_t LARGE_PAGE_SIZE = 2 * 1024 * 1024;
constexpr size_t LARGE_BUFFER_MIN = 8 * 1024 * 1024;
// A file held whole from this size on is read in shares side by side, on at most so many lanes.
constexpr size_t HELD_SIDE_BY_SIDE_MIN = 8 * 1024 * 1024;
constexpr size_t HELD_LANES_AT_MOST = 4;

class ByteBuffer {
public:
    ByteBuffer(size_t size, size_t page_offset);
    // Bytes that another buffer owns, and that must outlive this one.
    explicit ByteBuffer(std::span<uint8_t> borrowed);
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> storage_;
    uint8_t* data_;
    size_t size_;
};

struct BackgroundBuffer;

// Reads a file from its current position through a buffer of its own. A read that fails is
// never taken for the end of the file: the reader gives no more bytes, and failed() says so.
class FileReader {
public:
    explicit FileReader(File& file, size_t buffer_size = FILE_BUFFER_SIZE, Overlap overlap = Overlap::None);
    // A reader of the bytes that whole holds after hold_whole(), for another thread to read at
    // the same time: it reads nothing from the file, and whole must outlive it and stay as it is.
    struct SameBytes {};
    FileReader(const FileReader& whole, SameBytes);
    // A reader of a file's first held.size() bytes, held elsewhere while the rest is still
    // being read: it reads nothing from the file, and past those bytes it is at the end.
    FileReader(std::span<const uint8_t> held, SameBytes);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // The next byte, 0 to 255, or -1 at the end of the file or after a read error.
    int read_byte() { return next_ < end_ ? *next_++ : refill_and_read(); }

    // Gives back the byte that the last read_byte() returned: the next read returns it again.
    void unread() { --next_; }

    // The bytes read ahead and not yet taken; consume(n) takes the first n of them.
    std::span<const uint8_t> buffered() const { return {next_, end_}; }
    void consume(size_t count) { next_ += count; }

    // Moves to offset bytes from the file's start; a negative offset changes nothing. A file
    // that can be positioned (a file on a disk) is; a pipe or a device is read up to offset,
    // and what is read on the way is dropped, so that it cannot go back before the bytes the
    // reader holds. Reaching the end of the file on the way is no failure: the reader is then
    // at its end. Result: false when the position could not be reached (failure() says why).
    bool seek(int64_t offset);

    // Reads the whole file, from its first byte, into the buffer, which must be as large as
    // the file, so that every later seek finds its bytes held. For a reader that does not read
    // ahead. It reads a piece of FILE_BUFFER_SIZE bytes at a time (a large file that can be
    // positioned in shares side by side, the first on the caller's lane), and gives on_held the
    // first bytes held so far as they grow: another thread may read those while the rest is
    // read. Result: the bytes, or nothing when a read failed or the file holds more than the
    // buffer (failure() says why).
    std::optional<std::span<const uint8_t>> hold_whole(
        const std::function<void(std::span<const uint8_t> held)>& on_held = {});

    // A hint: the bytes from offset will be read soon. Those of them that the reader holds
    // are brought near the processor, so that reading them later does not wait for memory.
    void prefetch(int64_t offset, int64_t count) const;

    // The file offset of the next byte read_byte() gives.
    int64_t position() const { return held_from_ + (next_ - buffer_.data()); }

    // The caller will want about count bytes from here on (a block of that size): reads are
    // then no larger than that, in whole pages, and nothing is read ahead of it, so that a
    // small block costs a small read. A negative count: as many as the file has.
    void expect(int64_t count);

    // hold_whole() holds every byte of the file.
    bool holds_whole() const { return held_whole_; }
    // The bytes hold_whole() holds.
    std::span<const uint8_t> held() const { return {buffer_.data(), held_whole_ ? (size_t)(end_ - buffer_.data()) : 0}; }
    // The same, for their owner to change in place once nothing else reads them (no reader
    // made from this one, no other thread).
    std::span<uint8_t> held_to_change() { return {buffer_.data(), held_whole_ ? (size_t)(end_ - buffer_.data()) : 0}; }

    // A read or a positioning failed; the reader gives no more bytes.
    bool failed() const { return failure_.error != FileError::None; }
    const FileFailure& failure() const { return failure_; }

private:
    int refill_and_read();
    long read_next_buffer();
    void start_reading_ahead();
    bool skip_to(int64_t offset);
    bool wants_beyond(int64_t offset) const { return wanted_until_ < 0 || wanted_until_ > offset; }

    File no_file_;  // what file_ is for a reader of another reader's bytes
    // hold_whole's reading: in turn, or in shares side by side for a large file that can be
    // positioned. Result: the bytes held, or nothing when a read failed.
    std::optional<size_t> read_in_turn(const std::function<void(std::span<const uint8_t> held)>& on_held);
    std::optional<size_t> read_shares_side_by_side(const std::function<void(std::span<const uint8_t> held)>& on_held);

    File& file_;
    ByteBuffer buffer_;
    std::unique_ptr<BackgroundBuffer> ahead_;  // none when the reader reads in turn
    const uint8_t* next_ = nullptr;  // the next byte to hand out
    const uint8_t* end_ = nullptr;   // the end of the bytes held
    int64_t held_from_ = 0;          // the file offset of the first byte held
    int64_t wanted_until_ = -1;      // the offset up to which bytes are wanted; -1: all
    bool can_seek_ = false;          // the file can be positioned, not only read on
    bool held_whole_ = false;        // hold_whole() holds every byte: nothing more is read
    FileFailure failure_;
};

// What takes the bytes of a writer that writes into memory instead of a file: a text that is
// compared, not kept.
struct ByteSink {
    virtual ~ByteSink() = default;
    virtual void take(const uint8_t* bytes, size_t count) = 0;
};

// Writes to a file from its current position through a buffer of its own. Remembers a write
// that failed, so that flush() and close() can say so.
class FileWriter {
public:
    explicit FileWriter(File& file, size_t buffer_size = FILE_BUFFER_SIZE, Overlap overlap = Overlap::None);
    // Hands the bytes to sink, a buffer at a time, instead of writing them to a file.
    explicit FileWriter(ByteSink& sink, size_t buffer_size = FILE_BUFFER_SIZE);
    // Hands over what is still buffered; whoever cares whether it arrived calls close().
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void write(const void* bytes, size_t count) {
        if (count <= (size_t)(end_ - next_)) {
            std::memcpy(next_, bytes, count);
            next_ += count;
            return;
        }
        write_through(bytes, count);
    }

    // The free room at the end of the buffer; commit(n) keeps the first n bytes written there.
    std::span<uint8_t> room() { return {next_, end_}; }
    void commit(size_t count) { next_ += count; }

    // Makes room for count bytes when there is less, or for as many as the buffer holds: hands
    // the system the buffer's whole pages and keeps the rest, so that the file is written a
    // page at a time.
    void make_room(size_t count) {
        if ((size_t)(end_ - next_) < count) write_pages();
    }

    // Hands the buffered bytes to the system. Result: false when any write has failed since
    // the writer began.
    [[nodiscard]] bool flush();

    // Flushes and closes the file. Result: false when a write or the close failed.
    [[nodiscard]] bool close();

    // Why the first write that failed, or the close, failed.
    const FileFailure& failure() const { return failure_; }

private:
    void write_through(const void* bytes, size_t count);
    void write_now(const uint8_t* bytes, size_t count);
    void fail(const FileFailure& failure);
    void write_pages();
    void write_front(size_t count);
    void finish_writing_behind();

    File no_file_;  // what file_ is for a writer into a sink
    File& file_;
    ByteSink* sink_ = nullptr;
    ByteBuffer buffer_;
    std::unique_ptr<BackgroundBuffer> behind_;  // none when the writer writes in turn
    uint8_t* next_;  // where the next byte goes
    uint8_t* end_;   // the end of the buffer
    bool failed_ = false;
    FileFailure failure_;
};
