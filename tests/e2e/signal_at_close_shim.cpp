// Loaded into the program by a test (LD_PRELOAD): closing a file open for writing that holds
// as many bytes as TBLX_SIGNAL_AT_CLOSE_OF_SIZE says sends the program SIGTERM first, as if
// the user pressed Ctrl+C just as the finished script was closed.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool is_the_script(int fd) {
    const char* size = std::getenv("TBLX_SIGNAL_AT_CLOSE_OF_SIZE");
    if (size == nullptr) return false;
    struct stat st;
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_size == std::atol(size);
}

}  // namespace

extern "C" int close(int fd) {
    using Close = int (*)(int);
    static Close real_close = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
    int saved = errno;
    if (is_the_script(fd)) raise(SIGTERM);
    errno = saved;
    return real_close(fd);
}
