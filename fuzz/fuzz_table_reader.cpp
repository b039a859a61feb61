// The TBL reader on arbitrary file bytes: every load keeps the table model sound, and a second
// load of the same bytes only adds to the control codes and options of the first.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "table/table_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_run();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    run_state.tbl_file = memory_file(bytes);
    load_table();
    check_table_model();
    int32_t first_count = entry_table.count;
    uint8_t first_flags = control_codes.cc_flags;

    run_state.tbl_file = memory_file(bytes);
    load_table();
    check_table_model();
    FUZZ_CHECK(entry_table.count == first_count);
    FUZZ_CHECK(control_codes.cc_flags == first_flags);
    return 0;
}
