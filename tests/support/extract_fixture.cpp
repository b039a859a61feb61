#include "support/extract_fixture.h"

#include <gtest/gtest.h>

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
    EXPECT_TRUE(writer.close());
    return {files.output_bytes(), counts};
}
