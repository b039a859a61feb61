// The decoders on tables and images shaped like real games': the input drives the choices
// of the table generator (which kinds of entries, how many, which bytes, which codes and
// options), so that the fuzzer explores the shapes of tables rather than the text of their
// lines; its first eight bytes seed the image's runs of letters, codes and other bytes. Every
// method, over buffers that cut texts and windows, writes what the straightforward decoder
// writes, with the same counts.
#include <cstdint>
#include <string>

#include "extract/extract_loop.h"
#include "fuzz/fuzz_support.h"
#include "support/game_text.h"
#include "support/reference_decoder.h"
#include "table/table_prep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<GeneratedSetting> setting = generated_setting_of(data, size);
    if (!setting) return 0;
    const GameTable& game = setting->game;
    const PreparedTable& table = setting->table;

    Choices choices(setting->seed);
    std::string image = game_image(choices, game, choices.spread(64, 24000));
    int32_t offset = choices.one_in(2) ? 0 : (int32_t)choices.below((uint32_t)image.size());
    int32_t budget = choices.one_in(3) ? (int32_t)image.size() : (int32_t)choices.below((uint32_t)image.size() + 4) - 1;
    ReferenceResult expected = reference_decode(table, image, (size_t)offset, budget);
    const size_t buffer_sizes[] = {FILE_BUFFER_SIZE, 16, 61, 300, 4096};
    for (DecodeMethod method : {DecodeMethod::Best, DecodeMethod::Portable, DecodeMethod::Careful}) {
        ReferenceResult got = extract_in_memory(table, image, offset, budget, method, buffer_sizes[choices.below(5)]);
        FUZZ_CHECK(got.output == expected.output);
        FUZZ_CHECK(got.chars == expected.chars);
        FUZZ_CHECK(got.sections == expected.sections && got.messages == expected.messages);
    }
    return 0;
}
