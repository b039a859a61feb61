// Decoding a block held in a string through real files in a scratch folder.
#pragma once

#include <string>

#include "extract/extract_loop.h"
#include "platform/files.h"
#include "support/scratch.h"

// An image file holding given bytes and an empty output file, both open, in a scratch folder.
struct BlockFiles {
    explicit BlockFiles(const std::string& image_bytes);
    std::string output_bytes() const;  // what the output file holds now

    ScratchDir dir;
    File image;
    File output;
};

struct DecodedBlock {
    std::string output;
    ScriptCounts counts;
};

// Decodes budget bytes of image from offset on, with reader and writer buffers of the given size.
DecodedBlock decode_block_of(const PreparedTable& table, const std::string& image, int32_t budget, int32_t offset = 0,
                             size_t buffer_size = FILE_BUFFER_SIZE, DecodeMethod method = DecodeMethod::Best);
