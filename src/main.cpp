#include <new>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/command_line.h"
#include "dialogue/dialogue.h"
#include "reports/reports.h"
#include "platform/console.h"

namespace {

int run_dialogue_on(SystemConsole& console) {
    console_begin();
    DialogueResult result;
    try {
        result = run_dialogue(console);
    } catch (...) {
        // The terminal goes back to the user whatever ended the dialogue.
        console_end();
        throw;
    }
    console_end();
    if (result.outcome != DialogueOutcome::Extracted) console.report(result.report);
    console.finish_line();
    return result.outcome == DialogueOutcome::Extracted ? 0 : 1;
}

// Writes a text that is the whole answer: a text that did not arrive is a failure.
int answer(SystemConsole& console, const std::string& text) {
    console.write(text);
    std::optional<FileFailure> failure = console.output_failure();
    if (!failure) return 0;
    console.report("tblextract: impossibile scrivere sullo standard output: " + reason_text(*failure));
    return 1;
}

int run(SystemConsole& console, const CommandLine& command_line) {
    switch (command_line.action) {
    case ProgramAction::Dialogue:
        return run_dialogue_on(console);
    case ProgramAction::Batch:
        return run_batch(console, command_line.batch);
    case ProgramAction::Insert:
        return run_insert(console, command_line.batch);
    case ProgramAction::Help:
        return answer(console, usage_text());
    case ProgramAction::Version:
        return answer(console, "tblextract " TBLEXTRACT_VERSION "\n");
    case ProgramAction::Refused:
        console.report(command_line.error);
        console.report("Prova 'tblextract --help' per sapere come si usa.");
        return 2;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    prepare_process();
    SystemConsole console;
    try {
        CommandLine command_line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
        return run(console, command_line);
    } catch (const std::bad_alloc&) {
        // Every file the run held has been closed, and its new files removed, on the way here.
        console.report("tblextract: memoria esaurita");
        return 1;
    }
}
