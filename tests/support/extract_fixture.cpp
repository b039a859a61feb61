/*
 * Runs the extractor on bytes held in a string by way of real files, and builds random text banks
 * to feed it. The decoding helper writes the image to a scratch folder, extracts from the wanted
 * offset and reads the output file back.
 */
#include "support/extract_fixture.h"

#include <gtest/gtest.h>

#include <vector>

BlockFiles::BlockFiles(const std::string& image_bytes) {
    write_file(dir.path + "/image.bin", image_bytes);
    write_file(dir.path + "/out.txt", "");
    image = open_for_reading(dir.path + "/image.bin").file;
    output = open_for_update(dir.path + "/out.txt").file;
    EXPECT_TRUE(image.is_open() && output.is_open());
}

std::string BlockFiles::output_bytes() const { return read_file(dir.path + "/out.txt"); }

DecodedBlock decode_block_of(const PreparedTable& table, const std::string& image, int32_t budget, int32_t offset,
                             size_t buffer_size, DecodeMethod method) {
    BlockFiles files(image);
    seek_from_start(files.image, offset);
    FileReader reader(files.image, buffer_size);
    FileWriter writer(files.output, buffer_size);
    ScriptCounts counts = extract_block(table, reader, writer, budget, {}, method);
    // The output is read back by name, so the writer is closed first; bytes still in its buffer
    // would be missing.
    EXPECT_TRUE(writer.close());
    return {files.output_bytes(), counts};
}

std::string text_bank(std::mt19937& rng, const TextBankShape& shape) {
    // The pointer table takes its room first, so the starts gathered below are already offsets
    // from the beginning of the image.
    std::string image((size_t)shape.pointers * (size_t)shape.pointer_size, '\0');
    std::vector<int64_t> starts;
    while (starts.size() < shape.strings || image.size() < shape.bytes) {
        starts.push_back((int64_t)image.size());
        for (size_t n = rng() % shape.longest; n > 0; --n) image += shape.letters[rng() % shape.letters.size()];
        image += '\xFF';
    }
    for (size_t i = 0; i < (size_t)shape.pointers; ++i) {
        int64_t target = starts[rng() % starts.size()] + (rng() % shape.inside_every == 0 ? 1 : 0);
        // Lowest byte first: with two bytes, target 0x1234 is stored as 34 12, and higher bits are
        // dropped.
        for (size_t b = 0; b < (size_t)shape.pointer_size; ++b)
            image[i * (size_t)shape.pointer_size + b] = (char)(target >> (8 * b) & 0xFF);
    }
    return image;
}
