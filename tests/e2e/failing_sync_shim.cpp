// Loaded into the program by a test (LD_PRELOAD): every fsync fails with EIO, as on a disk
// that could not keep what was written.
#include <cerrno>

extern "C" int fsync(int) {
    errno = EIO;
    return -1;
}
