#include "dialogue/dialogue.h"

#include <cstdio>
#include <cstring>

#include "dialogue/keyboard.h"
#include "dialogue/naming.h"
#include "dialogue/run_state.h"
#include "extract/extract_loop.h"
#include "platform/console.h"
#include "platform/files.h"
#include "table/table_model.h"
#include "table/table_prep.h"
#include "table/table_reader.h"

namespace {

constexpr int32_t NAME_LIMIT = 30;

void print_text(const char* text) { console_write(text, std::strlen(text)); }

void print_cannot_open(const char* name) {
    print_text("Impossibile aprire ");
    print_text(name);
    print_text(".\n\n");
}

// Prints the prompt and reads a name. Result: 0, or -1 when the keys ended.
int ask_name(const char* prompt, char* name) {
    print_text(prompt);
    read_text_input(NAME_LIMIT, name);
    return keyboard_state.keys_ended ? -1 : 0;
}

void close_file(int32_t& fd) {
    if (fd >= 0) file_close(fd);
    fd = -1;
}

// Until a TBL file opens and gives at least one entry. Result: 0, or -1 when the keys ended.
int ask_table() {
    for (;;) {
        if (ask_name("Nome del file TBL:", run_state.tbl_name) != 0) return -1;
        if (run_state.tbl_name[0] == '\0') continue;
        ensure_extension(run_state.tbl_name, "tbl");
        run_state.tbl_file = open_data_file(run_state.tbl_name, 'r');
        if (run_state.tbl_file < 0) {
            print_cannot_open(run_state.tbl_name);
            continue;
        }
        load_table();
        if (entry_table.count > 0) return 0;
        print_text(run_state.tbl_name);
        print_text(" Non contiene niente!\n");
        close_file(run_state.tbl_file);
    }
}

int ask_image() {
    for (;;) {
        if (ask_name("File da estrarre il testo:", run_state.image_name) != 0) return -1;
        if (run_state.image_name[0] == '\0') {
            std::strcpy(run_state.image_name, run_state.tbl_name);
            replace_extension(run_state.image_name, "nes");
        }
        ensure_extension(run_state.image_name, "nes");
        run_state.image_file = open_data_file(run_state.image_name, 'r');
        if (run_state.image_file >= 0) return 0;
        print_cannot_open(run_state.image_name);
    }
}

// Until an output file opens. A name that reaches the image or the TBL file is refused like a
// file that cannot be opened: opening it as the output would empty or extend an input.
int ask_output() {
    for (;;) {
        if (ask_name("File in cui esportare il testo:", run_state.output_name) != 0) return -1;
        if (run_state.output_name[0] == '\0') std::strcpy(run_state.output_name, run_state.image_name);
        replace_extension(run_state.output_name, "txt");
        int is_input = file_is_same(run_state.output_name, run_state.image_file) ||
                       file_is_same(run_state.output_name, run_state.tbl_file);
        if (!is_input) {
            run_state.output_file = open_data_file(run_state.output_name, table_options.append_output ? 'w' : 't');
            if (run_state.output_file >= 0) {
                file_seek_to_end(run_state.output_file);
                return 0;
            }
        }
        print_cannot_open(run_state.output_name);
    }
}

int ask_number(const char* prompt, int32_t& value) {
    print_text(prompt);
    value = read_number_input();
    return keyboard_state.keys_ended ? -1 : 0;
}

void print_summary() {
    char line[160];
    std::snprintf(line, sizeof line, "\nLo script \xe8 stato estratto in %s.\n", run_state.output_name);
    print_text(line);
    std::snprintf(line, sizeof line, "  \xa4 %u character(s)\n", run_state.char_count);
    print_text(line);
    std::snprintf(line, sizeof line, "  \xa4 %d section(s)\n  \xa4 %d message(s)", run_state.section_count,
                  run_state.message_count);
    print_text(line);
}

// The dialogue cannot go on: close what is open, give the terminal back, say why.
int give_up(const char* why) {
    close_file(run_state.output_file);
    close_file(run_state.tbl_file);
    close_file(run_state.image_file);
    console_end();
    console_report(why);
    return 1;
}

int give_up_for_keys() { return give_up("tblextract: fine dell'input prima della fine del dialogo."); }

// The script is only as good as its last write: a failing write or close of the output
// (a full disk, say) ends the run without the summary. What was written stays.
int give_up_for_output() {
    char why[128];
    std::snprintf(why, sizeof why, "tblextract: impossibile scrivere tutto lo script in %s.", run_state.output_name);
    return give_up(why);
}

}  // namespace

int run_dialogue() {
    if (ask_table() != 0) return give_up_for_keys();
    prepare_table();
    if (ask_image() != 0 || ask_output() != 0) return give_up_for_keys();
    run_state.char_count = 0;
    run_state.section_count = 1;
    run_state.message_count = 1;
    if (ask_number("\nIndirizzo del blocco iniziale:", run_state.start_offset) != 0) return give_up_for_keys();
    file_seek_from_start(run_state.image_file, run_state.start_offset);
    if (ask_number("Numero di byte da estrarre:", run_state.bytes_left) != 0) return give_up_for_keys();
    extract_block();
    int output_closed = file_close(run_state.output_file);
    run_state.output_file = -1;
    if (output_closed != 0) return give_up_for_output();
    print_summary();
    file_close(run_state.tbl_file);
    return file_close(run_state.image_file);
}
