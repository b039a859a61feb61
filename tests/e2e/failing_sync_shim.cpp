// Loaded into the program by a test (LD_PRELOAD): every fsync fails with EIO, as on a disk
// that could not keep what was written, or with EINVAL when TBLX_SYNC_ERROR says so, as on a
// file system that has no fsync.
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int fsync(int) {
    const char* error = std::getenv("TBLX_SYNC_ERROR");
    errno = error != nullptr && std::strcmp(error, "EINVAL") == 0 ? EINVAL : EIO;
    return -1;
}
