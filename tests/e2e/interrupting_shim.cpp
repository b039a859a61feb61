// Loaded into the program by a test (LD_PRELOAD): SIGUSR1 gets a handler that does nothing and
// does not restart the call it interrupts, so that a test can make the program's reads, writes
// and waits fail with EINTR whenever it likes.
#include <csignal>

namespace {

void do_nothing(int) {}

__attribute__((constructor)) void interrupt_on_sigusr1() {
    struct sigaction action = {};
    action.sa_handler = do_nothing;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, nullptr);
}

}  // namespace
