// The TBL reader on arbitrary file bytes: every load keeps the table model sound, and a second
// load of the same bytes only adds to the control codes and options of the first.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_memory_files();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    TableSettings settings;
    EntryTable first = load_from_memory(bytes, settings);
    check_table_model(first, settings);
    uint8_t first_flags = settings.control_codes.cc_flags;

    EntryTable second = load_from_memory(bytes, settings);
    check_table_model(second, settings);
    FUZZ_CHECK(second.entries.size() == first.entries.size());
    FUZZ_CHECK(settings.control_codes.cc_flags == first_flags);
    return 0;
}
