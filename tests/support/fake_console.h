// A console for unit tests: keys come from a list, output collects in strings.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"

struct FakeConsole final : Console {
    explicit FakeConsole(std::vector<uint8_t> keys = {}) : keys(std::move(keys)) {}

    std::optional<uint8_t> read_key() override {
        if (next_key >= keys.size()) return std::nullopt;
        return keys[next_key++];
    }
    void write(std::string_view bytes) override { screen += bytes; }
    void report(std::string_view line) override {
        errors += line;
        errors += '\n';
    }

    std::vector<uint8_t> keys;  // taken in order; after the last, the keys have ended
    size_t next_key = 0;
    std::string screen;         // every byte written
    std::string errors;         // every line reported on standard error
};

// Keys for each byte of text, in order.
inline std::vector<uint8_t> keys_of(const std::string& text) { return {text.begin(), text.end()}; }
