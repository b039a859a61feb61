// Writes the data that bench/compare.sh measures: make_bench_data DIR MIB [CASE]
//   DIR/script.tbl, DIR/script.nes (MIB MiB of script-like bytes), DIR/dense.nes (the same
//   script with most letters two-byte characters),
//   DIR/sorted.tbl and DIR/reverse.tbl (65,536 two-byte entries in and against lookup order);
//   with a CASE of bench_data.h's worst cases, DIR/CASE.tbl and DIR/CASE.nes instead; with the
//   CASE pointers, DIR/pointers.nes, MIB MiB of messages led to by 100,000 pointers; with
//   set-NAME (bench_data.h's editable set), DIR/set-NAME.tbl and DIR/set-NAME.nes.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/bench_data.h"

namespace {

bool write_whole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    return (bool)out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: make_bench_data DIR MIB [CASE]\n");
        return 2;
    }
    std::string dir = argv[1];
    size_t size = (size_t)std::strtoul(argv[2], nullptr, 10) << 20;
    if (argc == 4 && std::string(argv[3]) == "pointers") {
        bool ok = write_whole(dir + "/pointers.nes", pointer_image(size, 100000));
        return ok ? 0 : 1;
    }
    // The editable set: DIR/set-NAME.tbl and DIR/set-NAME.nes, a text bank of MIB MiB.
    if (argc == 4 && std::string(argv[3]).starts_with("set-")) {
        std::string name = std::string(argv[3]).substr(4);
        std::string table = editable_set_table(name);
        bool ok = !table.empty() && write_whole(dir + "/set-" + name + ".tbl", table) &&
                  write_whole(dir + "/set-" + name + ".nes", editable_set_bank(name, size, 100000));
        return ok ? 0 : 1;
    }
    if (argc == 4) {
        std::string name = argv[3];
        WorstCase c = worst_case(name, size);
        if (c.table.empty()) {
            std::fprintf(stderr, "make_bench_data: no case %s\n", name.c_str());
            return 2;
        }
        bool ok = write_whole(dir + "/" + name + ".tbl", c.table) && write_whole(dir + "/" + name + ".nes", c.image);
        if (!ok) std::fprintf(stderr, "make_bench_data: cannot write into %s\n", dir.c_str());
        return ok ? 0 : 1;
    }
    bool ok = write_whole(dir + "/script.tbl", typical_table()) &&
              write_whole(dir + "/script.nes", stream_image(Stream::Script, size)) &&
              write_whole(dir + "/dense.nes", stream_image(Stream::Dense, size)) &&
              write_whole(dir + "/sorted.tbl", all_pairs_table(false)) &&
              write_whole(dir + "/reverse.tbl", all_pairs_table(true));
    if (!ok) std::fprintf(stderr, "make_bench_data: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
