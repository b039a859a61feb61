#include <string>

#include "dialogue/dialogue.h"
#include "platform/console.h"

namespace {

// The line for standard error and the exit status of how the dialogue ended.
int report_outcome(Console& console, const DialogueResult& result) {
    switch (result.outcome) {
    case DialogueOutcome::Extracted:
        return 0;
    case DialogueOutcome::KeysEnded:
        console.report("tblextract: fine dell'input prima della fine del dialogo.");
        return 1;
    case DialogueOutcome::ScriptNotWritten:
        console.report("tblextract: impossibile scrivere tutto lo script in " + result.file_name + ".");
        return 1;
    case DialogueOutcome::ImageNotClosed:
        console.report("tblextract: impossibile chiudere " + result.file_name + ".");
        return 1;
    }
    return 1;
}

}  // namespace

int main() {
    SystemConsole console;
    console_begin();
    DialogueResult result = run_dialogue(console);
    console_end();
    return report_outcome(console, result);
}
