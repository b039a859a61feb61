// Pieces of an insertion's problems, in the planner and in the check of its new image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pointers/pointer_table.h"
#include "script/script_reader.h"

// More problems of one kind than this are counted, not listed.
inline constexpr size_t PROBLEMS_LISTED = 20;

inline std::string hex(int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", (unsigned long long)value);
    return text;
}

// The #pointers line of the table in that full form, or 0.
inline size_t table_line(const std::vector<ScriptPointers>& tables, const std::string& form) {
    for (const ScriptPointers& each : tables)
        if (full_form(each.layout) == form) return each.line;
    return 0;
}
