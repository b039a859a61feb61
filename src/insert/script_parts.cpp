#include "insert/script_parts.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "insert/side_by_side.h"

namespace {

// The parts of a run of the script as one reader read them, and what stopped it.
struct PartsRead {
    LargeArray<PartRecord> parts;
    LargeArray<PointerRef> refs;  // the parts' first_ref count from the run's first
    ScriptProblem problem;
    std::vector<ScriptPointers> tables;    // the reader's at the run's end
    std::vector<ScriptUnmapped> unmapped;  // the run's own
};

// A script held whole is read in runs side by side from this size on.
constexpr int64_t SCRIPT_READ_SIDE_BY_SIDE = 256 * 1024;

void read_run(ScriptReader& reader, PartsRead& run) {
    for (ScriptPart part; reader.next_part(part, run.problem);) {
        if (run.refs.size() + part.refs.size() > UINT32_MAX) {
            run.problem = ScriptProblem{part.line, "troppi puntatori nello script", {}};
            break;
        }
        run.parts.push_back(record_of(part, (uint32_t)run.refs.size()));
        run.refs.insert(run.refs.end(), part.refs.begin(), part.refs.end());
    }
    run.tables = reader.tables();
    run.unmapped = reader.unmapped();
}

// The runs' parts in their order, up to the first problem, which is set. others: the runs
// were read by readers other than the script's, whose directives they then become.
bool take_runs(ScriptReader& script, std::vector<PartsRead>& runs, bool others, LargeArray<PartRecord>& parts,
               LargeArray<PointerRef>& part_refs, ScriptProblem& problem) {
    size_t all_parts = 0, all_refs = 0;
    for (const PartsRead& run : runs) {
        all_parts += run.parts.size();
        all_refs += run.refs.size();
    }
    parts.reserve(all_parts);
    part_refs.reserve(std::min<size_t>(all_refs, UINT32_MAX));
    std::vector<ScriptUnmapped> unmapped;
    for (PartsRead& run : runs) {
        for (PartRecord record : run.parts) {
            if (part_refs.size() + record.ref_count > UINT32_MAX) {
                problem = ScriptProblem{record.line, "troppi puntatori nello script", {}};
                return false;
            }
            auto first = run.refs.begin() + record.first_ref;
            record.first_ref = (uint32_t)part_refs.size();
            part_refs.insert(part_refs.end(), first, first + record.ref_count);
            parts.push_back(record);
        }
        if (run.problem.file.error != FileError::None || !run.problem.what.empty()) {
            problem = run.problem;
            return false;
        }
        unmapped.insert(unmapped.end(), run.unmapped.begin(), run.unmapped.end());
    }
    if (others) script.take_directives(std::move(runs.back().tables), std::move(unmapped));
    return true;
}

// The first offset from from on where a line begins with '#', or the script's size.
int64_t directive_line_from(std::span<const uint8_t> script_bytes, int64_t from) {
    const int64_t size = (int64_t)script_bytes.size();
    for (int64_t at = from - 1; at + 1 < size;) {
        const void* line_end = std::memchr(script_bytes.data() + at, '\n', (size_t)(size - at));
        if (line_end == nullptr) break;
        at = static_cast<const uint8_t*>(line_end) - script_bytes.data() + 1;
        if (at < size && script_bytes[(size_t)at] == '#') return at;
    }
    return size;
}

// Where each run begins: at the directive the heading left the script at, then at the
// directive lines nearest after each lane's share of the rest; and the script's size.
std::vector<int64_t> run_starts(std::span<const uint8_t> script_bytes, int64_t start, size_t lanes) {
    const int64_t size = (int64_t)script_bytes.size();
    const int64_t share = (size - start) / (int64_t)lanes;
    std::vector<int64_t> starts{start};
    for (size_t k = 1; k < lanes; ++k) {
        int64_t at = directive_line_from(script_bytes, std::max(start + share * (int64_t)k, starts.back() + 1));
        if (at >= size) break;
        starts.push_back(at);
    }
    starts.push_back(size);
    return starts;
}

// A run's lines, and where its #pointers lines stand.
struct RunLines {
    size_t lines = 0;
    std::vector<std::pair<int64_t, size_t>> pointers_lines;  // offset, lines before it in the run
};

RunLines lines_of_run(std::span<const uint8_t> script_bytes, int64_t from, int64_t to) {
    constexpr std::string_view POINTERS = "#pointers";
    RunLines found;
    const uint8_t* end = script_bytes.data() + to;
    for (const uint8_t* at = script_bytes.data() + from; at < end;) {
        if ((size_t)(end - at) >= POINTERS.size() && std::memcmp(at, POINTERS.data(), POINTERS.size()) == 0)
            found.pointers_lines.push_back({at - script_bytes.data(), found.lines});
        const void* line_end = std::memchr(at, '\n', (size_t)(end - at));
        if (line_end == nullptr) break;
        ++found.lines;
        at = static_cast<const uint8_t*>(line_end) + 1;
    }
    return found;
}

// The tables before each run, from the #pointers lines read in turn. A line that cannot be
// read is told by its run's reader, and the runs after it are not needed. Result: how many
// runs are to be read.
size_t find_tables_before(const ScriptReader& script, std::span<const uint8_t> script_bytes,
                          const std::vector<RunLines>& found, const std::vector<size_t>& first_lines,
                          std::vector<std::vector<ScriptPointers>>& tables_before) {
    std::vector<ScriptPointers> tables = script.tables();
    FileReader pointers_bytes(script_bytes, FileReader::SameBytes{});
    ScriptReader pointers_reader(pointers_bytes);
    tables_before.assign(found.size(), {});
    for (size_t k = 0; k < found.size(); ++k) {
        tables_before[k] = tables;
        for (const auto& [offset, lines_before] : found[k].pointers_lines) {
            ScriptPart none;
            ScriptProblem problem;
            bool read = pointers_reader.start_at(offset, first_lines[k] + lines_before, tables);
            pointers_reader.stop_at(offset + 1);
            if (read) read = !pointers_reader.next_part(none, problem);
            if (!read || pointers_reader.read_failed() || !problem.what.empty() || problem.file.error != FileError::None)
                return k + 1;
            tables = pointers_reader.tables();
        }
    }
    return found.size();
}

// The script held whole, from the directive the heading left it at, in runs that begin at
// directives' lines, one a lane: first each run's lines and #pointers lines are counted
// and found, side by side; then the #pointers lines are read in turn, for the tables
// before each run; then the runs are read side by side, each by a reader of its own.
// Result: none, where the script is read in turn instead.
std::vector<PartsRead> read_runs_side_by_side(ScriptReader& script, std::span<const uint8_t> script_bytes,
                                              std::vector<std::unique_ptr<TaskWorker>>& workers) {
    const int64_t start = script.position();
    size_t lanes = worker_lanes();
    if (script_bytes.empty() || lanes < 2 || (int64_t)script_bytes.size() - start < SCRIPT_READ_SIDE_BY_SIDE) return {};
    std::vector<int64_t> starts = run_starts(script_bytes, start, lanes);
    const size_t count = starts.size() - 1;
    std::vector<RunLines> found(count);
    run_side_by_side(workers, count, [&](size_t k) { found[k] = lines_of_run(script_bytes, starts[k], starts[k + 1]); });
    std::vector<size_t> first_lines{script.next_line()};
    for (size_t k = 1; k < count; ++k) first_lines.push_back(first_lines[k - 1] + found[k - 1].lines);
    std::vector<std::vector<ScriptPointers>> tables_before;
    size_t runs_read = find_tables_before(script, script_bytes, found, first_lines, tables_before);

    std::vector<PartsRead> runs(runs_read);
    run_side_by_side(workers, runs_read, [&](size_t k) {
        FileReader run_bytes(script_bytes, FileReader::SameBytes{});
        ScriptReader reader(run_bytes);
        if (!reader.start_at(starts[k], first_lines[k], tables_before[k])) {
            runs[k].problem = ScriptProblem{first_lines[k], "", run_bytes.failure()};
            return;
        }
        if (k + 1 < count) reader.stop_at(starts[k + 1]);
        read_run(reader, runs[k]);
    });
    // Runs left unread must follow a problem; else the script is read in turn.
    const ScriptProblem& last = runs.back().problem;
    if (runs_read < count && last.what.empty() && last.file.error == FileError::None) return {};
    return runs;
}

}  // namespace

PartRecord record_of(const ScriptPart& part, uint32_t first_ref) {
    PartRecord record;
    record.start = part.start;
    record.length = part.length;
    record.text_offset = part.text_offset;
    record.line = part.line;
    record.table = part.table;
    record.kind = part.kind;
    record.first_ref = first_ref;
    record.ref_count = (uint32_t)part.refs.size();
    return record;
}

ScriptPart text_of(const PartRecord& record) {
    ScriptPart part;
    part.kind = record.kind;
    part.start = record.start;
    part.length = record.length;
    part.table = record.table;
    part.line = record.line;
    part.text_offset = record.text_offset;
    return part;
}

bool read_script_parts(ScriptReader& script, std::span<const uint8_t> script_bytes,
                       std::vector<std::unique_ptr<TaskWorker>>& workers, LargeArray<PartRecord>& parts,
                       LargeArray<PointerRef>& refs, ScriptProblem& problem) {
    std::vector<PartsRead> runs = read_runs_side_by_side(script, script_bytes, workers);
    if (!runs.empty()) return take_runs(script, runs, true, parts, refs, problem);
    runs.emplace_back();
    read_run(script, runs.back());
    return take_runs(script, runs, false, parts, refs, problem);
}
