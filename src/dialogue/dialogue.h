// The whole run: prompts, loading, opening, extraction, summary.
#pragma once

#include <string>

#include "platform/console.h"

enum class DialogueOutcome {
    Extracted,         // the script is written and the summary shown
    KeysEnded,         // the keys ended before the dialogue did
    ScriptNotWritten,  // a write to the output, or its close, failed: no summary
    ImageNotClosed,    // the summary is shown, but closing the image failed
};

struct DialogueResult {
    DialogueOutcome outcome;
    std::string file_name;  // the file the outcome concerns (output or image), when any
};

// Leads the user from the TBL prompt to the summary. Every file the dialogue opened is
// closed when it returns; the console is left as it is.
DialogueResult run_dialogue(Console& console);
