// What the end-to-end tests of the insertion share: a game's table, its dump from the command
// line, the insertion of the script, and edits of it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/images.h"
#include "e2e/program.h"
#include "support/scratch.h"

using namespace std::string_literals;

// Letters A to Z, the message code 00, the line code 0A, a pair and a parameter entry, and the
// texts that the editable script must write as bytes to read back the same: a second code
// for A, a "<", a "#" that can begin a line, and "QZ", which Q and Z in a row would read as.
inline const std::string TABLE = letters_table("61=A\r\n3C=<\r\n23=#\r\nC1=QZ\r\n");

class Insert : public ExampleFolderTest {
protected:
    void SetUp() override {
        ExampleFolderTest::SetUp();
        write_file(dir + "/game.tbl", TABLE);
    }

    // Dumps the items of image (game.bin) into script.txt. Result: the script.
    std::string dump(const std::string& image, const std::vector<std::string>& items) {
        write_file(dir + "/game.bin", image);
        std::vector<std::string> arguments = {"-q", "-e", "-t", "game.tbl", "-o", "script.txt", "game.bin"};
        arguments.insert(arguments.end(), items.begin(), items.end());
        PipeRun run = run_piped(dir, "", with_arguments(arguments));
        EXPECT_EQ(run.status, 0) << run.err;
        return read_file(dir + "/script.txt");
    }

    PipeRun insert(std::vector<std::string> options = {}, const std::string& output = "new.bin") {
        std::vector<std::string> arguments = {"--insert", "script.txt", "-t", "game.tbl", "-o", output};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back("game.bin");
        return run_piped(dir, "", with_arguments(arguments));
    }

    // The script with one text line replaced.
    void edit(const std::string& script, const std::string& line, const std::string& by) {
        size_t at = script.find("\n" + line + "\n");
        ASSERT_NE(at, std::string::npos) << line << " in\n" << script;
        write_file(dir + "/script.txt", script.substr(0, at + 1) + by + script.substr(at + 1 + line.size()));
    }

    bool exists(const std::string& name) {
        std::FILE* file = std::fopen((dir + "/" + name).c_str(), "rb");
        if (file != nullptr) std::fclose(file);
        return file != nullptr;
    }
};

// The number of the line of text where what stands last.
inline std::string line_of(const std::string& text, const std::string& what) {
    size_t at = text.rfind(what);
    EXPECT_NE(at, std::string::npos) << what;
    return std::to_string(std::count(text.begin(), text.begin() + (long)at, '\n') + 1);
}

// The text with the first from replaced by to.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}
