// The system's answers that a program meets seldom and must still take right: calls that a
// signal interrupts, a standard input that is closed or does not wait, a read that fails, and
// positions that a run goes back to.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "e2e/program.h"
#include "support/scratch.h"

namespace {

using SystemCalls = ExampleFolderTest;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads what the run has written so far, waiting up to ms for it. Result: false once its
// output has ended.
bool take_output(StartedRun& run, std::string& out, int ms) {
    struct pollfd p = {run.out, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buffer[512];
    ssize_t n = read(run.out, buffer, sizeof buffer);
    if (n > 0) out.append(buffer, (size_t)n);
    return n > 0;
}

// Waits for the run's first prompt: from then on, its handler of SIGUSR1 is in place.
bool wait_for_prompt(StartedRun& run, std::string& out) {
    while (out.find("Nome del file TBL:") == std::string::npos)
        if (!take_output(run, out, 100)) return false;
    return true;
}

PipeOptions interruptible(std::vector<std::string> arguments = {}) {
    PipeOptions options = with_arguments(std::move(arguments));
    options.interruptible = true;
    return options;
}

// Keys that arrive one by one, each wait for them interrupted again and again.
TEST_F(SystemCalls, InterruptedKeyReadsAreReadAgain) {
    StartedRun run = start_piped(dir, interruptible());
    std::string out;
    ASSERT_TRUE(wait_for_prompt(run, out));
    for (char key : std::string("demo\n\n\n0\n9\n")) {
        for (int i = 0; i < 5; ++i) {
            kill(run.pid, SIGUSR1);
            pause_ms(2);
        }
        ASSERT_EQ(write(run.in, &key, 1), 1);
    }
    PipeRun done = finish_started(run);
    EXPECT_EQ(out + done.out, WORKED_SCREEN);
    EXPECT_EQ(done.err, "");
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(read_file(dir + "/demo.txt"), WORKED_OUTPUT);

    // Keys that end too soon, the wait for the next interrupted, end the dialogue.
    StartedRun cut = start_piped(dir, interruptible());
    std::string prompt;
    ASSERT_TRUE(wait_for_prompt(cut, prompt));
    ASSERT_EQ(write(cut.in, "demo\n", 5), 5);
    pause_ms(50);
    for (int i = 0; i < 5; ++i) {
        kill(cut.pid, SIGUSR1);
        pause_ms(2);
    }
    PipeRun ended = finish_started(cut);
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.err, "tblextract: fine dell'input prima della fine del dialogo.\n");
}

// The dialogue's output, waiting for a reader that takes it slowly, is interrupted while it
// waits and still arrives whole.
TEST_F(SystemCalls, InterruptedWritesAreWrittenOn) {
    std::string table = read_file(dir + "/demo.tbl");
    std::string rejected;
    for (int i = 0; i < 3000; ++i) {
        std::string line = "zz line " + std::to_string(i);
        table += line + "\r\n";
        rejected += "Impossibile interpretare \"" + line + "\".\n";
    }
    write_file(dir + "/noisy.tbl", table);
    write_file(dir + "/noisy.nes", read_file(dir + "/demo.nes"));
    StartedRun run = start_piped(dir, interruptible());
    std::string out;
    ASSERT_TRUE(wait_for_prompt(run, out));
    const std::string keys = "noisy\n\n\n0\n9\n";
    ASSERT_EQ(write(run.in, keys.data(), keys.size()), (ssize_t)keys.size());
    // Read more slowly than the run writes, so that it mostly waits with a full pipe.
    for (bool open = true; open && out.find("character(s)") == std::string::npos;) {
        kill(run.pid, SIGUSR1);
        pause_ms(1);
        open = take_output(run, out, 2);
    }
    PipeRun done = finish_started(run);
    std::string expected = WORKED_SCREEN;
    expected.replace(0, expected.find('\n') + 1, "Nome del file TBL:noisy\n\n" + rejected + "\n");
    for (std::string::size_type at; (at = expected.find("demo.txt")) != std::string::npos;) expected.replace(at, 4, "noisy");
    EXPECT_EQ(out + done.out, expected);
    EXPECT_EQ(done.status, 0) << done.err;
}

// An image that arrives slowly through a pipe is read again when a signal interrupts the read.
TEST_F(SystemCalls, InterruptedImageReadsAreReadAgain) {
    ASSERT_EQ(mkfifo((dir + "/slow.nes").c_str(), 0600), 0);
    StartedRun run = start_piped(dir, interruptible({"-t", "demo.tbl", "slow.nes", "0:9"}));
    int fifo = open((dir + "/slow.nes").c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    for (char byte : read_file(dir + "/demo.nes")) {
        for (int i = 0; i < 5; ++i) {
            kill(run.pid, SIGUSR1);
            pause_ms(2);
        }
        ASSERT_EQ(write(fifo, &byte, 1), 1);
    }
    close(fifo);
    PipeRun done = finish_started(run);
    EXPECT_EQ(done.out, WORKED_OUTPUT);
    EXPECT_EQ(done.err, "");
    EXPECT_EQ(done.status, 0);
}

// With no standard input at all, the first file the program opens gets its descriptor 0:
// the run goes on with it; the dialogue has no keys and says so.
TEST_F(SystemCalls, NoStandardInputAtAll) {
    PipeOptions options = with_arguments({"-t", "demo.tbl", "demo.nes", "0:9"});
    options.input_closed = true;
    PipeRun batch = run_piped(dir, "", options);
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(batch.out, WORKED_OUTPUT);
    options.arguments = {};
    PipeRun dialogue = run_piped(dir, "", options);
    EXPECT_EQ(dialogue.status, 1);
    EXPECT_EQ(dialogue.out, "Nome del file TBL:");
    EXPECT_EQ(dialogue.err, "tblextract: fine dell'input prima della fine del dialogo.\n");
}

// A pipe of answers that does not wait, its answers arriving slowly: the dialogue waits for
// them, neither spinning nor taking the keys for ended.
TEST_F(SystemCalls, ANonBlockingInputIsWaitedFor) {
    PipeOptions options;
    options.input_nonblocking = true;
    StartedRun run = start_piped(dir, options);
    for (char key : std::string("demo\n\n\n0\n9\n")) {
        pause_ms(20);
        ASSERT_EQ(write(run.in, &key, 1), 1);
    }
    PipeRun done = finish_started(run);
    EXPECT_EQ(done.out, WORKED_SCREEN);
    EXPECT_EQ(done.status, 0) << done.err;

    // The wait itself interrupted, again and again: it goes on waiting.
    options.interruptible = true;
    StartedRun interrupted = start_piped(dir, options);
    std::string prompt;
    ASSERT_TRUE(wait_for_prompt(interrupted, prompt));
    for (char key : std::string("demo\n\n\n0\n9\n")) {
        kill(interrupted.pid, SIGUSR1);
        pause_ms(10);
        ASSERT_EQ(write(interrupted.in, &key, 1), 1);
    }
    PipeRun waited = finish_started(interrupted);
    EXPECT_EQ(prompt + waited.out, WORKED_SCREEN);
    EXPECT_EQ(waited.status, 0) << waited.err;
    options.interruptible = false;

    // Answers that end too soon end the dialogue, after the waits as at once.
    StartedRun cut = start_piped(dir, options);
    for (char key : std::string("demo\n")) {
        pause_ms(20);
        ASSERT_EQ(write(cut.in, &key, 1), 1);
    }
    pause_ms(20);
    PipeRun ended = finish_started(cut);
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.err, "tblextract: fine dell'input prima della fine del dialogo.\n");
}

// A signal at a prompt after the dialogue made a new script: the script goes, and through a
// pipe the screen's bytes end with the prompt (a line end closes an open line on a terminal
// only).
TEST_F(SystemCalls, ASignalAtAPromptThroughAPipe) {
    StartedRun run = start_piped(dir, PipeOptions{});
    std::string out;
    ASSERT_TRUE(wait_for_prompt(run, out));
    const std::string keys = "demo\n\nfresh\n";
    ASSERT_EQ(write(run.in, keys.data(), keys.size()), (ssize_t)keys.size());
    while (out.find("Indirizzo del blocco iniziale:") == std::string::npos) ASSERT_TRUE(take_output(run, out, 100)) << out;
    kill(run.pid, SIGTERM);
    PipeRun ended = finish_started(run);
    EXPECT_EQ(ended.status, 128 + SIGTERM);
    EXPECT_TRUE((out + ended.out).ends_with("Indirizzo del blocco iniziale:")) << out + ended.out;
    EXPECT_FALSE(std::filesystem::exists(dir + "/fresh.txt"));
}

// A read that the system refuses (an input/output error) ends the run with its reason.
TEST_F(SystemCalls, AReadErrorIsReported) {
    PipeRun run = run_piped(dir, "", with_arguments({"-t", "/proc/self/mem", "demo.nes", "0:9"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tblextract: /proc/self/mem: impossibile leggerlo: errore di input/output\n");
}

// A script that the disk could not keep (fsync fails) is a failure: the old one stays, and
// nothing is left beside it.
TEST_F(SystemCalls, AFailedSyncKeepsTheOldScript) {
    write_file(dir + "/out.txt", "old");
    PipeOptions options = with_arguments({"-t", "demo.tbl", "-o", "out.txt", "demo.nes", "0:9"});
    options.syncs_fail = true;
    PipeRun run = run_piped(dir, "", options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tblextract: out.txt: impossibile scrivere tutto lo script: errore di input/output\n");
    EXPECT_EQ(read_file(dir + "/out.txt"), "old");
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tblextract-"), std::string::npos) << entry.path();

    // A file system that cannot sync at all keeps what it was given: the script is written.
    options.syncs_fail = false;
    options.syncs_unsupported = true;
    PipeRun unsynced = run_piped(dir, "", options);
    EXPECT_EQ(unsynced.status, 0) << unsynced.err;
    EXPECT_EQ(read_file(dir + "/out.txt"), WORKED_OUTPUT);
}

// A block may start before the one before it, at the image's first byte too.
TEST_F(SystemCalls, BlocksGoBackToWhereTheyStart) {
    PipeRun run = run_piped(dir, "", with_arguments({"-t", "demo.tbl", "demo.nes", "3:2", "0:3", "0:9", "8:1", "1:1"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "kaAB " + WORKED_OUTPUT + "<FF>B");
}

}  // namespace
