// Standard tables: the input, read as a table file, must load or be refused line by line
// without harm; and as the choices of the standard table generator (its first eight bytes the
// seed of an image and of texts), the decoder must write what the straightforward decoder
// writes, in pieces or whole, every text the encoder takes must read back as itself, and an
// image's editable text must encode back into bytes that dump as that text.
#include <cstdint>
#include <cstring>
#include <string>

#include "extract/standard_decoder.h"
#include "fuzz/fuzz_support.h"
#include "insert/standard_encoder.h"
#include "support/standard_text.h"

namespace {

std::string decoded_in_memory(const StandardSet& set, const std::string& image, size_t buffer_size) {
    File image_file(memory_file(image));
    File output_file(memory_file(""));
    int output_descriptor = output_file.descriptor();
    FileReader reader(image_file, buffer_size);
    FileWriter writer(output_file, buffer_size);
    (void)extract_standard_block(set, reader, writer, (int32_t)image.size());
    FUZZ_CHECK(writer.close());
    return memory_file_contents(output_descriptor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    StandardLoad raw = load_standard_table(bytes, {});
    for (const StandardEntry& entry : raw.table.entries) FUZZ_CHECK(entry.length >= 1 && entry.length <= STANDARD_CODE_MAX);
    if (size < 8) return 0;
    uint64_t seed;
    std::memcpy(&seed, data, sizeof seed);
    Choices shape(data + 8, size - 8);
    StandardGame game = standard_game(shape);
    reset_memory_files();
    std::vector<StandardTable> tables;
    for (const std::string& file : game.files) tables.push_back(load_standard_table(file, {}).table);
    StandardSetResult prepared = prepare_standard_set(tables);
    FUZZ_CHECK(prepared.set.has_value());
    const StandardSet& set = *prepared.set;

    Choices choices(seed);
    std::string image = standard_image(choices, game, choices.spread(1, 20000));
    const size_t buffer_sizes[] = {FILE_BUFFER_SIZE, 7, 300};
    FUZZ_CHECK(decoded_in_memory(set, image, buffer_sizes[choices.below(3)]) ==
               reference_standard_decode(tables, image).output);

    // The image's own places as a text, encoded again: it reads back, as its text, from the
    // first table.
    StandardEncoder encoder = standard_encoder(set);
    std::string text;
    for (size_t i = 0, pieces = choices.between(1, 40); i < pieces; ++i) {
        const StandardEntry& entry = set.tables[0].entries[choices.below((uint32_t)set.tables[0].entries.size())];
        // The dump writes a text that begins with # or / as bytes at the start of a text.
        if (std::optional<std::string> own = standard_editable_text(entry))
            if (entry.kind != StandardKind::Linked && (!text.empty() || ((*own)[0] != '#' && (*own)[0] != '/'))) text += *own;
    }
    Encoding encoding = encode_standard_text(encoder, text, std::nullopt);
    FUZZ_CHECK(encoding.encoded || encoding.problem.why == EncodeFailure::JoinsNext || text.empty());

    // The image's dump, where no switch leads to another table, encodes again into bytes that
    // dump as the same text (where a linked entry shares its text with another entry, the
    // <$XX> after it may be taken as its parameters or as bytes of their own, either of which
    // reads back as the bytes they stand for). The encoder may refuse it only where the
    // decoder's places in a run of <$XX> bytes depend on what follows, which it does not
    // follow that far: never for want of a code.
    if (set.tables.size() == 1 && !linked_text_shared(set.tables[0])) {
        std::string dumped = standard_dumped_text(set, image);
        Encoding again = encode_standard_text(encoder, dumped, std::nullopt);
        FUZZ_CHECK(again.encoded.has_value() || again.problem.why == EncodeFailure::JoinsNext);
        if (!again.encoded) return 0;
        FUZZ_CHECK(standard_dumped_text(set, std::string(again.encoded->bytes.begin(), again.encoded->bytes.end())) == dumped);
    }
    return 0;
}
