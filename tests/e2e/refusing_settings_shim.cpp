// Loaded into the program by a test (LD_PRELOAD): the terminal's settings can be read, but
// every change of them fails, as on a terminal line that will not take raw mode.
#include <cerrno>
#include <termios.h>

extern "C" int tcsetattr(int, int, const struct termios*) {
    errno = EIO;
    return -1;
}
