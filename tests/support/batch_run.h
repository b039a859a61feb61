// A run of the program from the command line, inside the test's process: batch mode or the
// insertion, with what it told on standard error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/command_line.h"
#include "support/fake_console.h"

struct BatchOutcome {
    int status;
    std::string errors;
};

inline BatchOutcome run_command_line(const std::vector<std::string>& arguments) {
    CommandLine line = parse_command_line(arguments);
    EXPECT_TRUE(line.action == ProgramAction::Batch || line.action == ProgramAction::Insert);
    FakeConsole console;
    int status = line.action == ProgramAction::Insert ? run_insert(console, line.batch) : run_batch(console, line.batch);
    return {status, console.errors};
}
