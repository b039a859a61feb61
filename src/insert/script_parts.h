// The parts of an editable script, read into arrays for the insertion's planner: a script
// held whole and large in runs side by side, each by a reader of its own; else in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/io_worker.h"
#include "platform/large_memory.h"
#include "script/script_reader.h"

// A block or string of the script as the plan keeps it, its pointers in one list for all.
struct PartRecord {
    int64_t start = 0;
    int64_t length = 0;
    int64_t text_offset = 0;
    size_t line = 0;
    int table = -1;
    PartKind kind = PartKind::Block;
    uint32_t first_ref = 0;
    uint32_t ref_count = 0;
};

// The record of a part as the reader read it, its pointers to stand from first_ref on; and
// back, what the reader needs to read the part's text again.
PartRecord record_of(const ScriptPart& part, uint32_t first_ref);
ScriptPart text_of(const PartRecord& record);

// Reads the script's parts after its heading into parts, their pointers into refs, up to the
// first problem, which is then set. script_bytes: the whole script that script reads, when it
// holds it whole; else none. workers: the lanes', kept from call to call. The #pointers and
// #unmapped lines found are script's afterwards. Result: false on a problem.
bool read_script_parts(ScriptReader& script, std::span<const uint8_t> script_bytes,
                       std::vector<std::unique_ptr<TaskWorker>>& workers, LargeArray<PartRecord>& parts,
                       LargeArray<PointerRef>& refs, ScriptProblem& problem);
