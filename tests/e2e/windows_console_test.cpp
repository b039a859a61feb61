// The Windows program's console side, under Wine's console on a pseudo-terminal: keys arrive
// raw and unechoed, Backspace and the cursor keys as the program expects them. Wine draws the
// console itself, so the screen is not compared byte for byte here; the script and the exit
// status are. Runs only when TBLEXTRACT_WINDOWS_EXE names the program (make test-windows).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/program.h"
#include "support/scratch.h"

namespace {

using WindowsConsole = ExampleFolderTest;

TEST_F(WindowsConsole, KeysReachTheProgramRaw) {
    if (getenv("TBLEXTRACT_WINDOWS_EXE") == nullptr) GTEST_SKIP() << "needs the Windows program under Wine";
    std::string image;
    for (int b = 0; b < 32; ++b) image += (char)b;
    write_file(dir + "/count.nes", image);
    write_file(dir + "/count.tbl", "7E=~\r\n");
    // Wine may take seconds to set up its console in a new prefix: generous waits.
    const int wait_ms = 60000;
    TerminalRun run = start_in_terminal(dir);
    ASSERT_TRUE(wait_for(run, "Nome del file TBL:", wait_ms)) << run.raw;
    type_slowly(run, "counx\x7ft\r");
    ASSERT_TRUE(wait_for(run, "File da estrarre il testo:", wait_ms)) << run.raw;
    type_slowly(run, "\r");
    ASSERT_TRUE(wait_for(run, "File in cui esportare il testo:", wait_ms)) << run.raw;
    type_slowly(run, "\r");
    ASSERT_TRUE(wait_for(run, "Indirizzo del blocco iniziale:", wait_ms)) << run.raw;
    type_slowly(run, "10");
    type_at_once(run, "\x1b[A");
    type_slowly(run, "\r");
    ASSERT_TRUE(wait_for(run, "Numero di byte da estrarre:", wait_ms)) << run.raw;
    type_slowly(run, "1\r");
    TerminalEnd end = finish(run);
    EXPECT_EQ(end.status, 0) << run.screen;
    // Backspace fixed the name; cursor up made the offset hexadecimal: 0x10.
    EXPECT_EQ(read_file(dir + "/count.txt"), "<10>");
}

}  // namespace
