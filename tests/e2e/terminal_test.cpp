// The program on a real pseudo-terminal: what the user sees, and the terminal left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "e2e/program.h"
#include "support/scratch.h"

namespace {

class Terminal : public ExampleFolderTest {
protected:
    // Answers each prompt once it shows, typing the answer key by key.
    void answer(TerminalRun& run, const std::string& prompt, const std::string& keys) {
        ASSERT_TRUE(wait_for(run, prompt)) << "no prompt " << prompt << " on:\n" << run.screen;
        type_slowly(run, keys);
    }
};

TEST_F(Terminal, WorkedRunShowsTheDialogueAndWritesTheScript) {
    TerminalRun run = start_in_terminal(dir);
    answer(run, "Nome del file TBL:", "demo\r");
    answer(run, "File da estrarre il testo:", "\r");
    answer(run, "File in cui esportare il testo:", "\r");
    answer(run, "Indirizzo del blocco iniziale:", "0\r");
    answer(run, "Numero di byte da estrarre:", "9\r");
    TerminalEnd end = finish(run);
    // On a terminal the last summary line is ended, so that the shell's prompt starts on a
    // line of its own.
    EXPECT_EQ(run.screen, WORKED_SCREEN + "\n");
    // Output processing stays on: the terminal itself turns each "\n" into CR LF.
    std::string with_cr_lf;
    for (char c : WORKED_SCREEN + "\n") with_cr_lf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(run.raw, with_cr_lf);
    EXPECT_EQ(read_file(dir + "/demo.txt"), WORKED_OUTPUT);
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(end.settings_restored);
}

TEST_F(Terminal, KeysTypedAheadAreKeptAndNotEchoedTwice) {
    TerminalRun run = start_in_terminal(dir);
    ASSERT_TRUE(wait_for(run, "Nome del file TBL:"));
    type_at_once(run, "demo\r\r\r0\r9\r");
    TerminalEnd end = finish(run);
    EXPECT_EQ(run.screen, WORKED_SCREEN + "\n");
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(end.settings_restored);
}

// Each refusal says why on standard error, which shares the terminal, right under it. A
// table's bytes that a terminal would obey are shown escaped.
TEST_F(Terminal, RetriesSayWhatFailedAndAskAgain) {
    write_file(dir + "/esc.tbl", "\x1b]2;title\x07\r\n\x9b" "31m\r\n");
    write_file(dir + "/bad.tbl", "zz\r\nS:07\r\n?A\r\n");
    write_file(dir + "/demo.txt", "old|");
    TerminalRun run = start_in_terminal(dir);
    answer(run, "Nome del file TBL:", "\r");
    answer(run, "Nome del file TBL:", "nope\r");
    answer(run, "Nome del file TBL:", "esc\r");
    answer(run, "Nome del file TBL:", "bad\r");
    answer(run, "Nome del file TBL:", "demo\r");
    answer(run, "File da estrarre il testo:", "missing\r");
    answer(run, "File da estrarre il testo:", "\r");
    answer(run, "File in cui esportare il testo:", "nodir/out\r");
    answer(run, "File in cui esportare il testo:", "\r");
    answer(run, "Indirizzo del blocco iniziale:", "0\r");
    answer(run, "Numero di byte da estrarre:", "2\r");
    TerminalEnd end = finish(run);
    EXPECT_EQ(run.screen,
              "Nome del file TBL:\n"
              "Nome del file TBL:nope\n"
              "Impossibile aprire nope.tbl.\n"
              "tblextract: nope.tbl: non esiste\n\n"
              "Nome del file TBL:esc\n"
              "\nImpossibile interpretare \"\\x1B]2;title\\x07\".\n"
              "Impossibile interpretare \"\\x9B31m\".\n\n"
              "esc.tbl Non contiene niente!\n"
              "Nome del file TBL:bad\n"
              "\nImpossibile interpretare \"zz\".\n\n"
              "bad.tbl Non contiene niente!\n"
              "Nome del file TBL:demo\n"
              "File da estrarre il testo:missing\n"
              "Impossibile aprire missing.nes.\n"
              "tblextract: missing.nes: non esiste\n\n"
              "File da estrarre il testo:\n"
              "File in cui esportare il testo:nodir/out\n"
              "Impossibile aprire nodir/out.txt.\n"
              "tblextract: nodir/out.txt: impossibile crearlo: la cartella non esiste\n\n"
              "File in cui esportare il testo:\n"
              "\nIndirizzo del blocco iniziale:0\n"
              "Numero di byte da estrarre:2\n"
              "\nLo script \xe8 stato estratto in demo.txt.\n"
              "  \xa4 2 character(s)\n"
              "  \xa4 1 section(s)\n"
              "  \xa4 1 message(s)\n");
    // The empty table's append option still holds.
    EXPECT_EQ(read_file(dir + "/demo.txt"), "old|AB");
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(end.settings_restored);
}

TEST_F(Terminal, TenDigitsEndTheNumberWithoutALineEnd) {
    TerminalRun run = start_in_terminal(dir);
    answer(run, "Nome del file TBL:", "demo\r\r\r");
    answer(run, "Indirizzo del blocco iniziale:", "1234567890");
    answer(run, "Numero di byte da estrarre:", "9\r");
    TerminalEnd end = finish(run);
    EXPECT_NE(run.screen.find("\nIndirizzo del blocco iniziale:1234567890Numero di byte da estrarre:9\n"),
              std::string::npos)
        << run.screen;
    EXPECT_NE(run.screen.find("  \xa4 0 character(s)\n  \xa4 1 section(s)\n  \xa4 1 message(s)"), std::string::npos);
    EXPECT_EQ(read_file(dir + "/demo.txt"), "");
    EXPECT_EQ(end.status, 0);
}

// DEL (127) and Ctrl+H (8) are both Backspace; the echo steps back with the byte 8.
TEST_F(Terminal, BackspaceAsDelAndAsCtrlH) {
    TerminalRun run = start_in_terminal(dir);
    answer(run, "Nome del file TBL:", "demx\x7fo\r");
    answer(run, "File da estrarre il testo:", "demo.nex\bs\r");
    answer(run, "File in cui esportare il testo:", "\r");
    answer(run, "Indirizzo del blocco iniziale:", "7\x7f" "0\r");
    answer(run, "Numero di byte da estrarre:", "9\r");
    TerminalEnd end = finish(run);
    EXPECT_NE(run.screen.find("Nome del file TBL:demx\bo\nFile da estrarre il testo:demo.nex\bs\n"), std::string::npos)
        << run.screen;
    EXPECT_NE(run.screen.find("iniziale:7\b0\n"), std::string::npos) << run.screen;
    EXPECT_EQ(read_file(dir + "/demo.txt"), WORKED_OUTPUT);
    EXPECT_EQ(end.status, 0);
}

// Cursor up arrives as 0 and 72, the code of 'H': after a digit it is the hexadecimal suffix.
TEST_F(Terminal, CursorUpAfterDigitsIsTheHexSuffix) {
    std::string image;
    for (int b = 0; b < 32; ++b) image += (char)b;
    write_file(dir + "/count.nes", image);
    write_file(dir + "/count.tbl", "7E=~\r\n");
    TerminalRun run = start_in_terminal(dir);
    answer(run, "Nome del file TBL:", "count\r\r\r");
    // Each sequence arrives in one write, as a terminal sends it.
    answer(run, "Indirizzo del blocco iniziale:", "10");
    type_at_once(run, "\x1b[A");
    type_slowly(run, "\r");
    answer(run, "Numero di byte da estrarre:", "1");
    type_at_once(run, "\x1bOA");
    type_slowly(run, "\r");
    TerminalEnd end = finish(run);
    EXPECT_NE(run.screen.find("iniziale:10h\nNumero di byte da estrarre:1h\n"), std::string::npos) << run.screen;
    EXPECT_EQ(read_file(dir + "/count.txt"), "<10>");
    EXPECT_EQ(end.status, 0);
}

// Keys without a character are 0 and a key code in a name; a lone Escape is 27; a sequence the
// program does not know leaves nothing; Ctrl+C is the code 3 and interrupts nothing.
TEST_F(Terminal, KeysWithoutACharacterInANameAndALoneEscape) {
    TerminalRun run = start_in_terminal(dir);
    answer(run, "Nome del file TBL:", "");
    type_at_once(run, "d\x1b[3~\x1b[Z\r");
    answer(run, "Nome del file TBL:", "\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    type_slowly(run, "\x03\r");
    answer(run, "Nome del file TBL:", "demo\r\r\r0\r9\r");
    TerminalEnd end = finish(run);
    EXPECT_EQ(run.screen.substr(0, run.screen.find("Nome del file TBL:demo")),
              std::string("Nome del file TBL:d") + '\0' + "S\nImpossibile aprire d.tbl.\ntblextract: d.tbl: non esiste\n\n" +
                  "Nome del file TBL:\x1b\x03\nImpossibile aprire \x1b\x03.tbl.\ntblextract: \\x1B\\x03.tbl: non esiste\n\n");
    EXPECT_EQ(read_file(dir + "/demo.txt"), WORKED_OUTPUT);
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(end.settings_restored);
}

// Keys whose sequences come in one read, one of them ended by "@" as rxvt ends some; a lone
// Escape after them is a lone Escape, not the last key again from what the read left.
TEST_F(Terminal, ALoneEscapeAfterASequenceReadAtOnce) {
    TerminalRun run = start_in_terminal(dir);
    ASSERT_TRUE(wait_for(run, "Nome del file TBL:"));
    type_at_once(run, "\x1b[2@");  // rxvt's Insert, ended by "@"
    ASSERT_TRUE(wait_for(run, "R"));
    type_at_once(run, "\x1b[A");
    ASSERT_TRUE(wait_for(run, "H"));
    type_at_once(run, "\x1b");
    ASSERT_TRUE(wait_for(run, "\x1b"));
    type_slowly(run, "\r");
    answer(run, "Nome del file TBL:", "demo\r\r\r0\r9\r");
    TerminalEnd end = finish(run);
    size_t name = run.screen.find("Nome del file TBL:") + 18;
    EXPECT_EQ(run.screen.substr(name, run.screen.find('\n', name) - name), std::string("\0R\0H\x1b", 5));
    EXPECT_EQ(end.status, 0);
}

// A terminal whose settings cannot be changed stays as it is, line by line with its own echo:
// the program reads it as it reads a pipe, and still gets through the dialogue.
TEST_F(Terminal, ATerminalThatRefusesRawModeIsReadAsAPipe) {
    TerminalRun run = start_in_terminal(dir, TerminalShim::SettingsRefused);
    answer(run, "Nome del file TBL:", "demo\r");
    answer(run, "File da estrarre il testo:", "\r");
    answer(run, "File in cui esportare il testo:", "\r");
    answer(run, "Indirizzo del blocco iniziale:", "0\r");
    answer(run, "Numero di byte da estrarre:", "9\r");
    TerminalEnd end = finish(run);
    // The terminal's echo of each answer, then the program's, as in a pipe's transcript.
    EXPECT_NE(run.screen.find("Nome del file TBL:demo\ndemo\nFile da estrarre il testo:\n\n"), std::string::npos)
        << run.screen;
    EXPECT_NE(run.screen.find("Numero di byte da estrarre:9\n9\n"), std::string::npos) << run.screen;
    EXPECT_EQ(read_file(dir + "/demo.txt"), WORKED_OUTPUT);
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(end.settings_restored);
}

// A lone Escape ends its wait for a sequence in time, though the wait before it was
// interrupted (and errno was left saying so).
TEST_F(Terminal, ALoneEscapeAfterAnInterruptedWait) {
    TerminalRun run = start_in_terminal(dir, TerminalShim::Interrupting);
    answer(run, "Nome del file TBL:", "d");
    ASSERT_TRUE(wait_for(run, "d"));
    pid_t pid = tool_pid(run);
    for (int i = 0; i < 5; ++i) {
        kill(pid, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    type_at_once(run, "\x1b");
    EXPECT_TRUE(wait_for(run, "\x1b", 2000)) << run.screen;
    // And a wait for the rest of a sequence that is itself interrupted goes on waiting in time.
    type_at_once(run, "\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, SIGUSR1);
    EXPECT_TRUE(wait_for(run, "\x1b", 2000)) << run.screen;
    type_slowly(run, "\b\b\bdemo\r\r\r0\r9\r");
    TerminalEnd end = finish(run);
    EXPECT_EQ(read_file(dir + "/demo.txt"), WORKED_OUTPUT);
    EXPECT_EQ(end.status, 0);
}

// What terminals send for keys without a character, in the number entry too: an arrow key
// followed by a lone Escape gives both, each once, and so does an Escape with Ctrl+Space
// right after it; Ctrl+Space (a NUL byte) is a key, not the
// end of the keys; the Linux console's F1 (ESC [ [ A) is one key, whose letter is no digit;
// a sequence too long to name a key leaves nothing.
TEST_F(Terminal, KeySequencesInNamesAndNumbers) {
    TerminalRun run = start_in_terminal(dir);
    answer(run, "Nome del file TBL:", "a\x1b[A");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    type_at_once(run, "\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    type_at_once(run, std::string("\x1b\0", 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    type_slowly(run, "b\r");
    answer(run, "Nome del file TBL:", "demo\r\r\r");
    answer(run, "Indirizzo del blocco iniziale:", "0");
    type_at_once(run, std::string(1, '\0'));
    type_slowly(run, "\r");
    answer(run, "Numero di byte da estrarre:", "1");
    type_at_once(run, "\x1b[[A");
    type_at_once(run, "\x1b[1;2;3;4;5;6;7;8;9;10;11~");
    type_slowly(run, "2\r");
    TerminalEnd end = finish(run);
    EXPECT_EQ(run.screen.substr(0, run.screen.find("Nome del file TBL:demo")),
              std::string("Nome del file TBL:a") + '\0' + "H\x1b\x1b" + '\0' + "b\nImpossibile aprire a.tbl.\n"
                  "tblextract: a.tbl: non esiste\n\n");
    EXPECT_NE(run.screen.find("Indirizzo del blocco iniziale:0\nNumero di byte da estrarre:12\n"), std::string::npos)
        << run.screen;
    EXPECT_EQ(read_file(dir + "/demo.txt"), WORKED_OUTPUT);
    EXPECT_EQ(end.status, 0);
}

// Ending the program by a signal gives the terminal back, and the signal still ends it.
TEST_F(Terminal, SignalsRestoreTheTerminalAndStillEndTheProgram) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) {
        TerminalRun run = start_in_terminal(dir);
        ASSERT_TRUE(wait_for(run, "Nome del file TBL:"));
        type_slowly(run, "de");
        ASSERT_TRUE(wait_for(run, "de"));
        kill(tool_pid(run), sig);
        TerminalEnd end = finish(run);
        EXPECT_EQ(end.status, 128 + sig) << sig;
        EXPECT_TRUE(end.settings_restored) << sig;
        remove_scratch_dir(dir);
        dir = make_scratch_dir();
        copy_example(dir);
    }
    // A signal the program started with ignored stays ignored, and gives no other signal its
    // way of ending.
    TerminalRun run = start_in_terminal(dir, TerminalShim::IllegalInstructionIgnored);
    ASSERT_TRUE(wait_for(run, "Nome del file TBL:"));
    kill(tool_pid(run), SIGTERM);
    TerminalEnd end = finish(run);
    EXPECT_EQ(end.status, 128 + SIGTERM);
    EXPECT_TRUE(end.settings_restored);
}

}  // namespace
