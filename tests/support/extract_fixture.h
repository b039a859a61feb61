// Decoding a block held in a string through real files in a scratch folder.
#pragma once

#include <random>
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

// A game's text bank: a table of pointers (little-endian, of pointer_size bytes) at offset 0,
// then strings of fewer than longest letters each, every one ended by FF, until there are
// at least strings of them in at least bytes bytes. Each pointer leads to a string chosen at
// random, so that they are out of order and some shared; one in inside_every leads to the
// string's second byte instead.
struct TextBankShape {
    int pointers = 0;
    int pointer_size = 2;
    size_t strings = 0;
    size_t bytes = 0;
    size_t longest = 1;
    std::string letters;
    unsigned inside_every = 5;
};
std::string text_bank(std::mt19937& rng, const TextBankShape& shape);
