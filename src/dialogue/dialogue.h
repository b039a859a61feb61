// The whole run: prompts, loading, opening, extraction, summary.
#pragma once

#include <string>

#include "platform/console.h"

enum class DialogueOutcome {
    Extracted,         // the script is written and the summary shown
    KeysEnded,         // the keys ended before the dialogue did
    ScriptNotWritten,  // the script could not be written completely: no summary
    ReadFailed,        // the table or the image could not be read or positioned: no summary
    ImageNotClosed,    // the summary is shown, but closing the image failed
};

struct DialogueResult {
    DialogueOutcome outcome;
    std::string report;  // the line for standard error, for every outcome but Extracted
};

// Leads the user from the TBL prompt to the summary. Every file the dialogue opened is
// closed when it returns, and one it created is removed unless it holds the script; the
// console is left as it is.
DialogueResult run_dialogue(Console& console);
