#include <string>
#include <vector>

#include "dialogue/batch.h"
#include "dialogue/command_line.h"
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

int run_dialogue_on(SystemConsole& console) {
    console_begin();
    DialogueResult result = run_dialogue(console);
    console_end();
    int status = report_outcome(console, result);
    console.finish_line();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    SystemConsole console;
    CommandLine command_line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    switch (command_line.action) {
    case ProgramAction::Dialogue:
        return run_dialogue_on(console);
    case ProgramAction::Batch:
        return run_batch(console, command_line.batch);
    case ProgramAction::Help:
        console.write(usage_text());
        return 0;
    case ProgramAction::Version:
        console.write("tblextract " TBLEXTRACT_VERSION "\n");
        return 0;
    case ProgramAction::Refused:
        console.report(command_line.error);
        console.report("Prova 'tblextract --help' per sapere come si usa.");
        return 2;
    }
    return 2;
}
