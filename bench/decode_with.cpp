// Decodes blocks of an image the way the program does, with a chosen decoding method, so that
// bench/compare.sh can time the careful decoder alone beside the best one:
//   decode_with best|portable|careful TABLE IMAGE OUTPUT START:COUNT...
#include <cstdio>
#include <cstdlib>
#include <string>

#include "extract/extract_loop.h"
#include "platform/files.h"
#include "table/table_prep.h"
#include "table/table_reader.h"

int main(int argc, char** argv) {
    // The program name, four fixed arguments and at least one block make six.
    if (argc < 6) {
        std::fprintf(stderr, "usage: decode_with best|portable|careful TABLE IMAGE OUTPUT START:COUNT...\n");
        return 2;
    }
    std::string name = argv[1];
    // Words other than careful and portable choose Best.
    DecodeMethod method = name == "careful" ? DecodeMethod::Careful : name == "portable" ? DecodeMethod::Portable : DecodeMethod::Best;
    File tbl = open_for_reading(argv[2]).file;
    File image = open_for_reading(argv[3]).file;
    File output = open_for_update(argv[4]).file;
    // truncate_file comes last in the chain, so the old output is emptied only when all three
    // files have opened.
    if (!tbl.is_open() || !image.is_open() || !output.is_open() || !truncate_file(output)) {
        std::fprintf(stderr, "decode_with: cannot open the files\n");
        return 1;
    }
    TableSettings settings;
    FileReader tbl_reader(tbl);
    TableLoad load = load_table(tbl_reader, settings, TableListener{});
    PreparedTable table = prepare_table(std::move(load.table), settings);
    FileReader reader(image, FILE_BUFFER_SIZE, Overlap::Background);
    FileWriter writer(output, FILE_BUFFER_SIZE, Overlap::Background);
    ScriptCounts counts;
    for (int i = 5; i < argc; ++i) {
        char* colon = nullptr;
        long long start = std::strtoll(argv[i], &colon, 0);
        // Base 0 takes decimal, 0x and octal numbers: 0x10:32 starts at 16 with a count of 32.
        // Without a colon the count is 0.
        long long count = colon != nullptr && *colon == ':' ? std::strtoll(colon + 1, nullptr, 0) : 0;
        if (!reader.seek(start)) return 1;
        // counts goes in and comes back, so the totals run on over the blocks, whose texts go
        // through the same writer.
        counts = extract_block(table, reader, writer, (int32_t)count, counts, method);
    }
    // Closed before the counts are printed, so a failed write gives exit code 1 and no counts.
    if (!writer.close()) return 1;
    std::printf("%u %d %d\n", counts.char_count, counts.section_count, counts.message_count);
    return 0;
}
