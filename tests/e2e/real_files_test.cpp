// Real files and paths as a user meets them: read-only inputs, folders in names, existing
// scripts kept until the extraction, and the reasons and notes on standard error.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "e2e/program.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

const std::string SUMMARY_HEAD = "\nLo script \xe8 stato estratto in ";

// What refusing a name prints on standard output: the dialogue's own text, unchanged.
std::string cannot_open(const std::string& name) { return "Impossibile aprire " + name + ".\n\n"; }

// Suites that hold on every system, so that they also run against the Windows program.
using Reasons = ExampleFolderTest;

struct ReasonCase {
    const char* what;
    std::string input;
    std::string refused;  // the name in "Impossibile aprire"
    std::string reason;   // the line on standard error, after "tblextract: "
};

TEST_F(Reasons, EveryRefusalSaysWhyOnStandardError) {
    fs::create_directory(dir + "/folder.tbl");
    fs::create_directory(dir + "/roms");
    write_file(dir + "/t.txt", read_file(dir + "/demo.tbl"));
    write_file(dir + "/rom.txt", read_file(dir + "/demo.nes"));
    const ReasonCase cases[] = {
        {"a missing table", "nope\n", "nope.tbl", "nope.tbl: non esiste"},
        {"a folder for the table", "folder\n", "folder.tbl", "folder.tbl: e' una cartella, non un file"},
        {"a missing image", "demo\nmissing\n", "missing.nes", "missing.nes: non esiste"},
        {"a folder for the output", "demo\n\nroms/\n", "roms/", "roms/: e' una cartella, non un file"},
        {"an output in a missing folder", "demo\n\nnodir/out\n", "nodir/out.txt",
         "nodir/out.txt: impossibile crearlo: la cartella non esiste"},
        {"an output that is the image", "t.txt\nrom.txt\n\n", "rom.txt",
         "rom.txt: sovrascriverebbe il file da estrarre rom.txt"},
        {"an output that is the table", "t.txt\nrom.txt\nt\n", "t.txt", "t.txt: sovrascriverebbe il file TBL t.txt"},
    };
    for (const ReasonCase& c : cases) {
        PipeRun run = run_piped(dir, c.input);
        EXPECT_NE(run.out.find(cannot_open(c.refused)), std::string::npos) << c.what << "\n" << run.out;
        EXPECT_EQ(run.err, "tblextract: " + c.reason + "\ntblextract: fine dell'input prima della fine del dialogo.\n")
            << c.what;
        EXPECT_EQ(run.status, 1) << c.what;
    }
    EXPECT_EQ(read_file(dir + "/rom.txt"), read_file(dir + "/demo.nes"));
    EXPECT_EQ(read_file(dir + "/t.txt"), read_file(dir + "/demo.tbl"));
    EXPECT_TRUE(fs::is_empty(dir + "/roms"));
}

// The extension belongs to the last component of a name only.
TEST_F(Reasons, FoldersWithADotKeepTheirNames) {
    fs::create_directory(dir + "/my.dir");
    fs::create_directory(dir + "/sub");
    write_file(dir + "/my.dir/game.tbl", read_file(dir + "/demo.tbl"));
    write_file(dir + "/my.dir/game.nes", read_file(dir + "/demo.nes"));
    struct Case {
        std::string run_in, input, script;  // the folder the program starts in, its keys, the script's name
    };
    const Case cases[] = {
        {"", "my.dir/game\n\n\n0\n9\n", "my.dir/game.txt"},
        {"", "my.dir/game\n\nmy.dir/out\n0\n9\n", "my.dir/out.txt"},
        {"", "demo\n\n./a\n0\n9\n", "./a.txt"},
        {"/sub", "../demo\n\n../out\n0\n9\n", "../out.txt"},
    };
    for (const Case& c : cases) {
        PipeRun run = run_piped(dir + c.run_in, c.input);
        EXPECT_EQ(run.status, 0) << c.input << run.out << run.err;
        EXPECT_NE(run.out.find(SUMMARY_HEAD + c.script + ".\n"), std::string::npos) << run.out;
        EXPECT_EQ(read_file(dir + c.run_in + "/" + c.script), WORKED_OUTPUT) << c.input;
    }
    EXPECT_FALSE(fs::exists(dir + "/.txt"));
    EXPECT_FALSE(fs::exists(dir + "/..txt"));
}

TEST_F(Reasons, AByteOrderMarkOpensOnlyTheFirstLine) {
    write_file(dir + "/bom.tbl", "\xEF\xBB\xBF" + read_file(dir + "/demo.tbl"));
    write_file(dir + "/bom.nes", read_file(dir + "/demo.nes"));
    PipeRun run = run_piped(dir, "bom\n\n\n0\n9\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.find("Impossibile interpretare"), std::string::npos) << run.out;
    EXPECT_EQ(read_file(dir + "/bom.txt"), WORKED_OUTPUT);

    // Anywhere else the same bytes are text, or make a line that is refused.
    write_file(dir + "/late.tbl", "41=\xEF\xBB\xBF\r\n\xEF\xBB\xBF" "42=B\r\n");
    write_file(dir + "/late.nes", "AB");
    run = run_piped(dir, "late\n\n\n0\n2\n");
    EXPECT_NE(run.out.find("Impossibile interpretare \"\xEF\xBB\xBF" "42=B\".\n"), std::string::npos) << run.out;
    EXPECT_EQ(read_file(dir + "/late.txt"), "\xEF\xBB\xBF<42>");
}

// The block asked for and the image disagree: a note, and the run goes on as asked.
TEST_F(Reasons, BlocksOutsideTheImageGetANote) {
    struct Case {
        std::string offset, count;
        std::string note;  // after "tblextract: nota: "; empty for none
        std::string script;
    };
    const Case cases[] = {
        {"0", "9", "", WORKED_OUTPUT},
        {"-5", "9", "l'indirizzo iniziale -5 e' negativo: si estrae dal primo byte di demo.nes.", WORKED_OUTPUT},
        {"9", "1", "l'indirizzo iniziale 9 e' oltre l'ultimo byte di demo.nes (9 byte): non c'e' niente da estrarre.",
         ""},
        {"7", "5", "demo.nes finisce prima della fine del blocco: si estraggono 2 byte invece di 5.", "\r\n\r\n<FF>"},
        {"9", "0", "", ""},
    };
    for (const Case& c : cases) {
        PipeRun run = run_piped(dir, "demo\n\n\n" + c.offset + "\n" + c.count + "\n");
        EXPECT_EQ(run.status, 0) << c.offset << " " << c.count;
        EXPECT_EQ(run.err, c.note.empty() ? "" : "tblextract: nota: " + c.note + "\n") << c.offset << " " << c.count;
        EXPECT_EQ(read_file(dir + "/demo.txt"), c.script) << c.offset << " " << c.count;
        EXPECT_NE(run.out.find("Numero di byte da estrarre:" + c.count + "\n" + SUMMARY_HEAD), std::string::npos);
    }
}

// An existing script stays as it is until the extraction begins; a script this run made
// and never wrote goes again when the dialogue ends early.
TEST_F(Reasons, AnEarlyEndKeepsTheExistingScript) {
    write_file(dir + "/demo.txt", "precious");
    write_file(dir + "/append.tbl", read_file(dir + "/demo.tbl") + "?A\r\n");
    for (const char* input : {"demo\n\n\n", "demo\n\n\n0\n", "demo\n\n\n0\n12", "append\ndemo\ndemo\n0\n"}) {
        PipeRun run = run_piped(dir, input);
        EXPECT_EQ(run.status, 1) << input;
        EXPECT_EQ(read_file(dir + "/demo.txt"), "precious") << input;
    }
    PipeRun run = run_piped(dir, "demo\n\nfresh\n0\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(dir + "/fresh.txt"));

    // Once the extraction runs, the script is replaced, or added to with ?A.
    EXPECT_EQ(run_piped(dir, "append\ndemo\ndemo\n0\n9\n").status, 0);
    EXPECT_EQ(read_file(dir + "/demo.txt"), "precious" + WORKED_OUTPUT);
    EXPECT_EQ(run_piped(dir, "demo\n\n\n0\n0\n").status, 0);
    EXPECT_EQ(read_file(dir + "/demo.txt"), "");
}

// Suites that need a POSIX system: permissions, signals.
class RealFiles : public ExampleFolderTest {
protected:
    // Lets the unprivileged user into the scratch folder.
    void open_folder_to_everyone() { fs::permissions(dir, fs::perms::all); }
};

// Reading and writing go on threads of their own; a system that gives the program no thread
// (here its user may have no more processes) gets the same run with each call in turn.
TEST_F(RealFiles, WithoutThreadsTheRunIsTheSame) {
    open_folder_to_everyone();
    PipeOptions options = as_unprivileged_user();
    options.process_limit = 1;
    PipeRun run = run_piped(dir, "demo\n\n\n0\n9\n", options);
    EXPECT_EQ(run.out, WORKED_SCREEN);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir + "/demo.txt"), WORKED_OUTPUT);
}

TEST_F(RealFiles, InputsThatCannotBeWrittenAreRead) {
    open_folder_to_everyone();
    fs::permissions(dir + "/demo.tbl", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir + "/demo.nes", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    PipeRun run = run_piped(dir, "demo\n\n\n0\n9\n", as_unprivileged_user());
    EXPECT_EQ(run.out, WORKED_SCREEN);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir + "/demo.txt"), WORKED_OUTPUT);

    // A read-only image is still recognised when the output's name leads to it.
    fs::copy_file(dir + "/demo.nes", dir + "/rom.txt");
    run = run_piped(dir, "demo\nrom.txt\n\nout\n0\n9\n", as_unprivileged_user());
    EXPECT_NE(run.out.find("File in cui esportare il testo:\n" + cannot_open("rom.txt")), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "tblextract: rom.txt: sovrascriverebbe il file da estrarre rom.txt\n");
    EXPECT_EQ(read_file(dir + "/rom.txt"), read_file(dir + "/demo.nes"));
}

TEST_F(RealFiles, PermissionsThatRefuseSaySo) {
    open_folder_to_everyone();
    write_file(dir + "/secret.tbl", read_file(dir + "/demo.tbl"));
    fs::permissions(dir + "/secret.tbl", fs::perms::none);
    fs::create_directory(dir + "/locked");
    fs::permissions(dir + "/locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    write_file(dir + "/kept.txt", "kept");
    fs::permissions(dir + "/kept.txt", fs::perms::owner_read | fs::perms::others_read);
    PipeRun run = run_piped(dir, "secret\ndemo\n\nlocked/out\nkept\ndemo\n0\n9\n", as_unprivileged_user());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Nome del file TBL:secret\n" + cannot_open("secret.tbl") + "Nome del file TBL:demo\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("File in cui esportare il testo:locked/out\n" + cannot_open("locked/out.txt") +
                           "File in cui esportare il testo:kept\n" + cannot_open("kept.txt")),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err,
              "tblextract: secret.tbl: permesso negato\n"
              "tblextract: locked/out.txt: impossibile crearlo: permesso negato\n"
              "tblextract: kept.txt: permesso negato\n");
    EXPECT_EQ(read_file(dir + "/kept.txt"), "kept");
    EXPECT_EQ(read_file(dir + "/demo.txt"), WORKED_OUTPUT);
}

// A signal during the number prompts ends the program without touching an existing script,
// and removes one that this run created.
TEST_F(RealFiles, ASignalBeforeTheExtractionKeepsTheExistingScript) {
    write_file(dir + "/demo.txt", "precious");
    for (const char* output : {"\r", "fresh\r"}) {
        TerminalRun run = start_in_terminal(dir);
        ASSERT_TRUE(wait_for(run, "Nome del file TBL:"));
        type_slowly(run, std::string("demo\r\r") + output);
        ASSERT_TRUE(wait_for(run, "Indirizzo del blocco iniziale:"));
        type_slowly(run, "1");
        ASSERT_TRUE(wait_for(run, "1"));
        kill(tool_pid(run), SIGTERM);
        TerminalEnd end = finish(run);
        EXPECT_EQ(end.status, 128 + SIGTERM);
        EXPECT_TRUE(end.settings_restored);
        // The line the prompt left open is ended for the shell.
        EXPECT_NE(run.screen.find("Indirizzo del blocco iniziale:1\n"), std::string::npos) << run.screen;
    }
    EXPECT_EQ(read_file(dir + "/demo.txt"), "precious");
    EXPECT_FALSE(fs::exists(dir + "/fresh.txt"));
}

using CommandLine = ExampleFolderTest;

TEST_F(CommandLine, HelpAndVersionAnswerWithoutADialogue) {
    for (const char* help : {"--help", "-h"}) {
        PipeRun run = run_piped(dir, "demo\n\n\n0\n9\n", with_arguments({help}));
        EXPECT_EQ(run.status, 0) << help;
        EXPECT_EQ(run.out.rfind("Uso: tblextract\n", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("Nome del file TBL:  "), std::string::npos) << "the prompts are explained";
        EXPECT_EQ(run.err, "");
    }
    PipeRun version = run_piped(dir, "", with_arguments({"--version"}));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tblextract " TBLEXTRACT_VERSION "\n");
    EXPECT_FALSE(fs::exists(dir + "/demo.txt"));
}

TEST_F(CommandLine, ArgumentsThatMakeNoRunAreAUsageError) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;  // after "tblextract: "
    };
    const Case cases[] = {
        {{"demo"}, "manca la tabella (-t FILE)"},
        {{"-x"}, "opzione non riconosciuta: -x"},
        {{"--help", "more"}, "--help e --version non vanno con altri argomenti"},
    };
    for (const Case& c : cases) {
        PipeRun run = run_piped(dir, "demo\n\n\n0\n9\n", with_arguments(c.arguments));
        EXPECT_EQ(run.status, 2) << c.error;
        EXPECT_EQ(run.out, "") << c.error;
        EXPECT_EQ(run.err, "tblextract: " + c.error + "\nProva 'tblextract --help' per sapere come si usa.\n");
    }
    EXPECT_FALSE(fs::exists(dir + "/demo.txt"));
}

}  // namespace
