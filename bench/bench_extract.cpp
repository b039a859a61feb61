// Throughput of the extraction and cost of loading large tables, through real files in a
// scratch folder (tmpfs when the machine has /dev/shm).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/bench_data.h"
#include "dialogue/run_state.h"
#include "extract/extract_loop.h"
#include "platform/files.h"
#include "table/table_model.h"
#include "table/table_prep.h"
#include "table/table_reader.h"

namespace {

constexpr size_t IMAGE_SIZE = 16 << 20;

std::string scratch_dir() {
    static std::string dir;
    if (dir.empty()) {
        std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/tblextract-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
    }
    return dir;
}

std::string write_scratch(const std::string& name, const std::string& bytes) {
    std::string path = scratch_dir() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), (std::streamsize)bytes.size());
    return path;
}

void load_table_file(const std::string& path) {
    entry_table = EntryTable{};
    control_codes = ControlCodeSet{};
    table_options = TableOptions{};
    control_strings = ControlStrings{};
    run_state.tbl_file = file_open_existing(path.c_str(), 0);
    load_table();
    file_close(run_state.tbl_file);
    prepare_table();
}

void BM_Extract(benchmark::State& state, Stream kind) {
    load_table_file(write_scratch("typical.tbl", typical_table()));
    std::string image = write_scratch("image.nes", stream_image(kind, IMAGE_SIZE));
    std::string output = scratch_dir() + "/image.txt";
    run_state.image_file = file_open_existing(image.c_str(), 0);
    for (auto _ : state) {
        run_state.output_file = file_open_existing(output.c_str(), 1);
        if (run_state.output_file < 0) {
            std::ofstream{output};
            run_state.output_file = file_open_existing(output.c_str(), 1);
        }
        file_seek_from_start(run_state.image_file, 0);
        run_state.bytes_left = (int32_t)IMAGE_SIZE;
        run_state.at_last_byte = 0;
        run_state.char_count = 0;
        extract_block();
        file_close(run_state.output_file);
    }
    file_close(run_state.image_file);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)IMAGE_SIZE);
}

void BM_LoadAndPrepare(benchmark::State& state, bool reverse) {
    std::string path = write_scratch(reverse ? "reverse.tbl" : "sorted.tbl", all_pairs_table(reverse));
    for (auto _ : state) load_table_file(path);
    state.SetItemsProcessed((int64_t)state.iterations() * 65536);
}

BENCHMARK_CAPTURE(BM_Extract, script, Stream::Script)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Extract, one_byte, Stream::OneByte)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Extract, two_byte, Stream::TwoByte)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Extract, parameter, Stream::Parameter)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Extract, unmatched, Stream::Unmatched)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadAndPrepare, lookup_order, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadAndPrepare, reverse_order, true)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(scratch_dir());
    return 0;
}
