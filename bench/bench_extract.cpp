// Throughput of the extraction and cost of loading large tables, through real files in a
// scratch folder (tmpfs when the machine has /dev/shm).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <unistd.h>

#include "bench/bench_data.h"
#include "extract/extract_loop.h"
#include "insert/encoder.h"
#include "platform/files.h"
#include "pointers/pointer_strings.h"
#include "pointers/pointer_table.h"
#include "script/editable_script.h"
#include "table/table_prep.h"
#include "table/table_reader.h"

namespace {

// 16,777,216 bytes: small enough for the int32_t budget of extract_block, and the largest image
// whose offsets all fit the 3-byte pointers of pointer_image.
constexpr size_t IMAGE_SIZE = 16 << 20;

// The folder is made on the first call and its path kept in the static, so later calls give the
// same one until main removes it.
std::string scratch_dir() {
    static std::string dir;
    if (dir.empty()) {
        std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/tblextract-bench-XXXXXX";
        // mkdtemp writes the real name over the six X characters, so pattern must be a writable
        // string.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
    }
    return dir;
}

std::string write_scratch(const std::string& name, const std::string& bytes) {
    std::string path = scratch_dir() + "/" + name;
    // The stream is a temporary: it is flushed and closed at the end of this statement, before a
    // caller opens the path.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), (std::streamsize)bytes.size());
    return path;
}

PreparedTable load_table_file(const std::string& path, ScriptForm form = ScriptForm::Readable) {
    TableSettings settings;
    File file = open_for_reading(path).file;
    FileReader reader(file);
    TableLoad load = load_table(reader, settings, TableListener{});
    return prepare_table(std::move(load.table), settings, form);
}

// Decodes a 16 MiB stream of the given kind into output_path, emptied before each run.
void measure_extraction(benchmark::State& state, Stream kind, const std::string& output_path) {
    // Setup stands outside the loop, since the library times just the iterations; it may call the
    // function several times, and then the files are written over.
    PreparedTable table = load_table_file(write_scratch("typical.tbl", typical_table()));
    std::string image_path = write_scratch("image.nes", stream_image(kind, IMAGE_SIZE));
    File image = open_for_reading(image_path).file;
    for (auto _ : state) {
        File output = open_for_update(output_path).file;
        truncate_file(output);
        // The open image is shared by the iterations and an earlier one has moved its position, so
        // the rewind must come before the new reader.
        seek_from_start(image, 0);
        FileReader reader(image);
        FileWriter writer(output);
        ScriptCounts counts = extract_block(table, reader, writer, (int32_t)IMAGE_SIZE);
        benchmark::DoNotOptimize(counts);
        // Closing belongs to the measured work, and its result tells whether the output was
        // written.
        if (!writer.close()) state.SkipWithError("the output could not be written");
    }
    // Each iteration decodes IMAGE_SIZE bytes, so this product lets the library report a rate in
    // bytes per second.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)IMAGE_SIZE);
}

void BM_Extract(benchmark::State& state, Stream kind) { measure_extraction(state, kind, write_scratch("image.txt", "")); }

// The decode alone: the script goes to /dev/null, so that no page of an output file is made.
void BM_Decode(benchmark::State& state, Stream kind) { measure_extraction(state, kind, "/dev/null"); }

// A worst case of bench_data.h, 16 MiB of it, into a file, by the given method.
void BM_Worst(benchmark::State& state, const char* name, DecodeMethod method) {
    WorstCase c = worst_case(name, IMAGE_SIZE);
    PreparedTable table = load_table_file(write_scratch("worst.tbl", c.table));
    File image = open_for_reading(write_scratch("worst.nes", c.image)).file;
    std::string output_path = write_scratch("worst.txt", "");
    for (auto _ : state) {
        File output = open_for_update(output_path).file;
        truncate_file(output);
        seek_from_start(image, 0);
        FileReader reader(image);
        FileWriter writer(output);
        ScriptCounts counts = extract_block(table, reader, writer, (int32_t)IMAGE_SIZE, {}, method);
        benchmark::DoNotOptimize(counts);
        if (!writer.close()) state.SkipWithError("the output could not be written");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)IMAGE_SIZE);
}

// A text bank of 16 MiB led to by 100,000 pointers, as a pointer dump reads it: held whole.
struct PointerBank {
    // Members are initialised in the order declared: reader is built from image, so image must
    // stay above it.
    PreparedTable table = load_table_file(write_scratch("typical.tbl", typical_table()), ScriptForm::Editable);
    File image = open_for_reading(write_scratch("pointers.nes", pointer_image(IMAGE_SIZE, 100000))).file;
    // The buffer is as large as the image, and the constructor aborts if hold_whole fails, so the
    // benchmarks start with the image in memory.
    FileReader reader{image, IMAGE_SIZE, Overlap::None};
    std::vector<PointerTableLayout> layouts;

    PointerBank() {
        std::string error;
        // Offset 0, 100000 pointers and 3 bytes must agree with the call of pointer_image above,
        // or the layout could read message bytes as pointers.
        layouts.push_back(*parse_pointer_table("ptr:0:100000,size=3", error));
        if (!reader.hold_whole()) std::abort();
    }
    PointerPlan plan() {
        // The layouts, table and reader stay in the bank, so plan can be called again and again;
        // the callback for pointers does nothing.
        PlanResult planned = plan_pointer_strings(layouts, table, reader, (int64_t)IMAGE_SIZE, [](const Pointer&) {});
        if (!planned.plan) std::abort();
        return std::move(*planned.plan);
    }
};

// The plan of the dump: the pointers read, sorted by target, the strings' ends found.
void BM_PointerPlan(benchmark::State& state) {
    PointerBank bank;
    // Each round makes a new plan and drops it, so the time covers freeing it too.
    for (auto _ : state) benchmark::DoNotOptimize(bank.plan());
    state.SetItemsProcessed((int64_t)state.iterations() * 100000);
}

// What takes the script's bytes and keeps none of them.
struct DroppedBytes : ByteSink {
    size_t count = 0;
    void take(const uint8_t*, size_t n) override { count += n; }
};

// The strings of the plan written in the game's order, into memory that keeps nothing: the
// decoder's share of the dump, without the file's.
void BM_PointerStrings(benchmark::State& state) {
    PointerBank bank;
    PointerPlan plan = bank.plan();
    for (auto _ : state) {
        DroppedBytes dropped;
        FileWriter writer(dropped);
        TextWriter text_writer(bank.table);
        ScriptCounts counts = write_strings(writer, text_writer, bank.reader, plan, 0, plan.strings.size(), false,
                                            ScriptCounts{});
        (void)writer.flush();
        benchmark::DoNotOptimize(counts);
        benchmark::DoNotOptimize(dropped.count);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)IMAGE_SIZE);
}

// The same bytes as one editable block: what the strings' part would take without its jumps
// and its work for each string.
void BM_PointerBankAsOneBlock(benchmark::State& state) {
    PointerBank bank;
    for (auto _ : state) {
        DroppedBytes dropped;
        FileWriter writer(dropped);
        TextWriter text_writer(bank.table);
        ScriptCounts counts = write_text(writer, text_writer, bank.reader, 0, (int64_t)IMAGE_SIZE, {}, false,
                                         ScriptCounts{});
        (void)writer.flush();
        benchmark::DoNotOptimize(counts);
        benchmark::DoNotOptimize(dropped.count);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)IMAGE_SIZE);
}

// Each text encoded through the table, in every iteration: the encoder alone.
void encode_each(benchmark::State& state, const PreparedTable& table, const std::vector<std::string>& texts,
                 EncodeMethod method) {
    EncoderTable encoder = encoder_table(table);
    size_t total = 0;
    for (const std::string& text : texts) total += text.size();
    EncodeWork work;
    for (auto _ : state) {
        size_t bytes = 0;
        for (const std::string& text : texts) {
            Encoding encoding = encode_text(table, encoder, text, std::nullopt, work, method);
            if (!encoding.encoded) {
                state.SkipWithError("a text had no encoding");
                return;
            }
            bytes += encoding.encoded->bytes.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)total);
}

// The encoder alone, on 4 MiB of edited texts through a table of the editable set.
void BM_Encode(benchmark::State& state, const char* name, EncodeMethod method) {
    PreparedTable table = load_table_file(write_scratch("encode.tbl", editable_set_table(name)), ScriptForm::Editable);
    encode_each(state, table, editable_set_texts(4 << 20), method);
}

// What takes the script's bytes and keeps them.
struct KeptBytes : ByteSink {
    std::string bytes;
    void take(const uint8_t* data, size_t n) override { bytes.append(reinterpret_cast<const char*>(data), n); }
};

// The texts of the pointer bank's editable dump, each string's lines joined as the insertion
// reads them, and edited as bench/compare.sh edits them (b and d, f and h swapped): letters,
// two-byte characters, parameters, <$XX> bytes and control tokens, as a translator's are.
std::vector<std::string> dumped_texts(PointerBank& bank) {
    PointerPlan plan = bank.plan();
    KeptBytes kept;
    {
        FileWriter writer(kept);
        TextWriter text_writer(bank.table);
        (void)write_strings(writer, text_writer, bank.reader, plan, 0, plan.strings.size(), false, ScriptCounts{});
        (void)writer.flush();
    }
    std::vector<std::string> texts;
    std::string text;
    size_t at = 0;
    while (at < kept.bytes.size()) {
        size_t end = kept.bytes.find('\n', at);
        if (end == std::string::npos) end = kept.bytes.size();
        std::string_view line(kept.bytes.data() + at, end - at);
        at = end + 1;
        if (line.starts_with("#")) continue;
        if (line.empty()) {
            if (!text.empty()) texts.push_back(std::exchange(text, {}));
            continue;
        }
        text += line;
    }
    if (!text.empty()) texts.push_back(text);
    for (std::string& each : texts)
        for (size_t i = 0; i < each.size(); ++i) {
            // Only inside words: tokens and their names stay as they are.
            if (each[i] == '<') i = std::min(each.find('>', i), each.size());
            else if (each[i] == 'b' || each[i] == 'd') each[i] = each[i] == 'b' ? 'd' : 'b';
            else if (each[i] == 'f' || each[i] == 'h') each[i] = each[i] == 'f' ? 'h' : 'f';
        }
    return texts;
}

// The encoder alone, on the edited texts of the pointer bank's dump through the typical table.
void BM_EncodeDumped(benchmark::State& state) {
    PointerBank bank;
    encode_each(state, bank.table, dumped_texts(bank), EncodeMethod::Best);
}

void BM_LoadAndPrepare(benchmark::State& state, bool reverse) {
    // The two orders have their own file names and hold the same entries, so a difference in time
    // comes from the order of the lines.
    std::string path = write_scratch(reverse ? "reverse.tbl" : "sorted.tbl", all_pairs_table(reverse));
    for (auto _ : state) benchmark::DoNotOptimize(load_table_file(path));
    state.SetItemsProcessed((int64_t)state.iterations() * 65536);
}

BENCHMARK_CAPTURE(BM_Extract, script, Stream::Script)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Extract, dense, Stream::Dense)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Extract, one_byte, Stream::OneByte)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Extract, two_byte, Stream::TwoByte)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Extract, parameter, Stream::Parameter)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Extract, unmatched, Stream::Unmatched)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, script, Stream::Script)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, dense, Stream::Dense)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Worst, letters12_best, "letters12", DecodeMethod::Best)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Worst, letters12_careful, "letters12", DecodeMethod::Careful)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Worst, letters13_best, "letters13", DecodeMethod::Best)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Worst, letters13_careful, "letters13", DecodeMethod::Careful)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Worst, pairs13_best, "pairs13", DecodeMethod::Best)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Worst, pairs13_careful, "pairs13", DecodeMethod::Careful)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Worst, long_parameter_best, "long_parameter", DecodeMethod::Best)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Worst, long_parameter_careful, "long_parameter", DecodeMethod::Careful)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Worst, counting_down_best, "counting_down", DecodeMethod::Best)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Worst, counting_down_careful, "counting_down", DecodeMethod::Careful)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Worst, lead_never_takes_best, "lead_never_takes", DecodeMethod::Best)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Worst, lead_never_takes_careful, "lead_never_takes", DecodeMethod::Careful)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Worst, lead_with_pairs_best, "lead_with_pairs", DecodeMethod::Best)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Worst, lead_with_pairs_careful, "lead_with_pairs", DecodeMethod::Careful)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointerPlan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointerStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointerBankAsOneBlock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, letters, "letters", EncodeMethod::Best)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, dte, "dte", EncodeMethod::Best)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, mte, "mte", EncodeMethod::Best)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, pairs, "pairs", EncodeMethod::Best)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeDumped)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, dte_careful, "dte", EncodeMethod::Careful)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadAndPrepare, lookup_order, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadAndPrepare, reverse_order, true)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the scratch folder can be removed once the
// benchmarks are done.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // If a filter left no benchmark to run, scratch_dir makes the folder here just for it to be
    // removed.
    std::filesystem::remove_all(scratch_dir());
    return 0;
}
