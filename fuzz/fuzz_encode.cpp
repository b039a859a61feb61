// The encoder on tables shaped like real games' and texts a translator writes with them: the
// input drives the table generator's choices, as in fuzz_games, and its first eight bytes
// seed the texts. The one pass and the search over the decoder's states give the same
// encoding or the same problem, and the bytes show what the text says.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "insert/encoder.h"
#include "support/game_text.h"
#include "support/script_edits.h"
#include "support/script_reader.h"
#include "table/table_prep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<GeneratedSetting> setting = generated_setting_of(data, size, ScriptForm::Editable);
    if (!setting) return 0;
    const PreparedTable& table = setting->table;
    TableTexts texts(table);
    EncoderTable encoder = encoder_table(table);
    EncodeWork work;

    Choices choices(setting->seed);
    for (int t = 0; t < 4; ++t) {
        std::string text = translated_text(choices, texts);
        std::optional<uint8_t> following;
        if (choices.one_in(3)) following = choices.byte();
        Encoding best = encode_text(table, encoder, text, following, work, EncodeMethod::Best);
        Encoding careful = encode_text(table, encoder, text, following, work, EncodeMethod::Careful);
        FUZZ_CHECK(best.encoded.has_value() == careful.encoded.has_value());
        if (!best.encoded) {
            FUZZ_CHECK(best.problem.index == careful.problem.index && best.problem.why == careful.problem.why);
            FUZZ_CHECK(best.problem.text == careful.problem.text);
            continue;
        }
        FUZZ_CHECK(best.encoded->bytes == careful.encoded->bytes);
        FUZZ_CHECK(best.encoded->messages == careful.encoded->messages);
        FUZZ_CHECK(best.encoded->first_message_end == careful.encoded->first_message_end);
        FUZZ_CHECK(best.encoded->markers.size() == careful.encoded->markers.size());
        std::string bytes(best.encoded->bytes.begin(), best.encoded->bytes.end());
        std::optional<std::string> shown = shown_text(texts, text);
        FUZZ_CHECK(shown.has_value());
        FUZZ_CHECK(shown_image(table, bytes, 0, bytes.size()) == *shown);
    }
    return 0;
}
