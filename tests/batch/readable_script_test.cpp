// The editable script reads as text however the game's own encoder chose among a table's
// texts: a DTE and multi-letter table, each code with a text of its own, and text encoded by
// random choices among the codes that spell it, not by the longest match. The dump holds no
// <$XX>, the unchanged script inserts back to the very image, and a translation inserted
// dumps back as it was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/command_line.h"
#include "support/fake_console.h"
#include "support/scratch.h"

namespace {

int run(const std::vector<std::string>& arguments) {
    CommandLine line = parse_command_line(arguments);
    FakeConsole console;
    int status = line.action == ProgramAction::Insert ? run_insert(console, line.batch) : run_batch(console, line.batch);
    EXPECT_EQ(status, 0) << console.errors;
    return status;
}

struct Code {
    std::string text;
    uint8_t byte;
};

// Letters a to z, a space, the message code 00, and 120 texts of two to four letters.
std::vector<Code> dte_table(std::mt19937& rng, std::string& lines) {
    std::vector<Code> codes;
    char line[32];
    for (char c = 'a'; c <= 'z'; ++c) codes.push_back({std::string(1, c), (uint8_t)(0x41 + c - 'a')});
    codes.push_back({" ", 0x20});
    std::vector<std::string> seen;
    for (unsigned byte = 0x80; codes.size() < 27 + 120; ++byte) {
        std::string text;
        for (size_t n = 2 + rng() % 3; n > 0; --n) text += (char)('a' + rng() % 6);  // letters that meet often
        if (std::find(seen.begin(), seen.end(), text) != seen.end()) {
            --byte;
            continue;
        }
        seen.push_back(text);
        codes.push_back({text, (uint8_t)byte});
    }
    for (const Code& code : codes) {
        std::snprintf(line, sizeof line, "%02X=%s\r\n", code.byte, code.text.c_str());
        lines += line;
    }
    lines += "M:00\r\n";
    return codes;
}

// The bytes of text, each place spelt by a code chosen at random among those that fit.
std::string encoded_at_random(std::mt19937& rng, const std::vector<Code>& codes, const std::string& text) {
    std::string bytes;
    for (size_t at = 0; at < text.size();) {
        std::vector<const Code*> fitting;
        for (const Code& code : codes)
            if (text.compare(at, code.text.size(), code.text) == 0) fitting.push_back(&code);
        const Code* chosen = fitting[rng() % fitting.size()];
        bytes += (char)chosen->byte;
        at += chosen->text.size();
    }
    return bytes;
}

// The lines of a script that are text, in order.
std::vector<std::string> text_lines_of(const std::string& script) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < script.size(); at = end + 1) {
        end = script.find('\n', at);
        if (end == std::string::npos) end = script.size();
        if (end > at && script[at] != '#') lines.push_back(script.substr(at, end - at));
    }
    return lines;
}

TEST(ReadableScript, AnyEncodingDumpsAsText) {
    std::mt19937 rng(30);
    ScratchDir dir;
    const std::string tbl = dir.path + "/dte.tbl", image = dir.path + "/game.bin", script = dir.path + "/game.txt",
                      again = dir.path + "/again.txt", made = dir.path + "/new.bin";
    for (int trial = 0; trial < 20; ++trial) {
        std::string lines;
        std::vector<Code> codes = dte_table(rng, lines);
        write_file(tbl, lines);
        // 200 strings behind a table of 2-byte pointers.
        std::vector<std::string> texts;
        std::string bank;
        std::string pointers;
        for (int i = 0; i < 200; ++i) {
            std::string text;
            for (size_t n = 5 + rng() % 40; n > 0; --n) text += rng() % 5 == 0 ? ' ' : (char)('a' + rng() % 8);
            texts.push_back(text);
            size_t at = 400 + bank.size();
            pointers += (char)(at & 0xFF);
            pointers += (char)(at >> 8);
            bank += encoded_at_random(rng, codes, text) + '\0';
        }
        // Room after the strings for the translation's longer ones.
        std::string whole = pointers + bank + std::string(0x8000 - 400 - bank.size(), '\xFF');
        write_file(image, whole);
        ASSERT_EQ(run({"-q", "-t", tbl, "-o", script, image, "ptr:0:200"}), 0);
        std::string dumped = read_file(script);
        EXPECT_EQ(dumped.find("<$"), std::string::npos) << trial;
        for (const std::string& text : texts) ASSERT_NE(dumped.find("\n" + text + "<message>\n"), std::string::npos) << text;

        ASSERT_EQ(run({"-q", "--insert", script, "-t", tbl, "-o", made, image}), 0);
        EXPECT_EQ(read_file(made), whole) << trial;

        // A translation: every string written anew, longer or shorter.
        std::string translated = dumped;
        for (const std::string& text : texts) {
            std::string other;
            for (size_t n = 3 + rng() % 50; n > 0; --n) other += rng() % 5 == 0 ? ' ' : (char)('a' + rng() % 8);
            size_t at = translated.find("\n" + text + "<message>\n");
            translated.replace(at + 1, text.size(), other);
        }
        write_file(script, translated);
        ASSERT_EQ(run({"-q", "--insert", script, "-t", tbl, "-o", made, "--space", "0x2000-0x8000", image}), 0);
        ASSERT_EQ(run({"-q", "-t", tbl, "-o", again, made, "ptr:0:200"}), 0);
        std::string redumped = read_file(again);
        // The strings stand where their pointers now lead; their texts are as translated.
        EXPECT_EQ(text_lines_of(redumped), text_lines_of(translated)) << trial;
    }
}

}  // namespace
