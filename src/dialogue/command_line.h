// What the program was asked to do by its arguments.
#pragma once

#include <string>
#include <vector>

enum class ProgramAction {
    Dialogue,  // no arguments: lead the user through the prompts
    Help,      // print the usage text
    Version,   // print the name and version
    Refused,   // an argument the program does not know: see CommandLine::error
};

struct CommandLine {
    ProgramAction action = ProgramAction::Dialogue;
    std::string error;  // the line for standard error, for Refused
};

// Reads the arguments after the program's name.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// The text that --help prints.
std::string usage_text();
