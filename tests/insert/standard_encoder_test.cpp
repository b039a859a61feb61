// The encoder through standard tables: the fewest bytes that the decoder, taking the longest
// code at each place, reads back as the text; by cases, and on generated tables and texts
// against a straightforward decoder and a straightforward count of the fewest bytes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "insert/standard_encoder.h"
#include "support/standard_text.h"

namespace {

using namespace std::string_literals;

StandardSet set_of(const std::vector<std::string>& files) {
    std::vector<StandardTable> tables;
    for (const std::string& file : files) tables.push_back(load_standard_table(file, {}).table);
    StandardSetResult prepared = prepare_standard_set(std::move(tables));
    EXPECT_TRUE(prepared.set.has_value());
    return std::move(*prepared.set);
}

struct Encoded {
    bool ok = false;
    std::string bytes;
    EncodeProblem problem;
    size_t messages = 0;
    int64_t first_message_end = -1;
};

Encoded encode(const StandardSet& set, const std::string& text, std::optional<uint8_t> following = std::nullopt) {
    StandardEncoder encoder = standard_encoder(set);
    Encoding encoding = encode_standard_text(encoder, text, following);
    Encoded result;
    result.ok = encoding.encoded.has_value();
    if (result.ok) {
        result.bytes.assign(encoding.encoded->bytes.begin(), encoding.encoded->bytes.end());
        result.messages = encoding.encoded->messages;
        result.first_message_end = encoding.encoded->first_message_end;
    }
    result.problem = encoding.problem;
    return result;
}

TEST(StandardEncoder, TakesTheFewestBytesThatReadBack) {
    struct Case {
        const char* what;
        std::string table;
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"letters", "41=A\n42=B\n", "ABBA", "ABBA"},
        {"a longer text where it is shorter", "41=A\n42=B\n43=C\n80=ABC\n", "ABCAB", "\x80" "AB"s},
        {"not codes that together make a longer code", "41=A\n42=B\n4142=ab\n61=A\n", "AB", "aB"},
        {"the longer code for its own text", "41=A\n42=B\n4142=AB\n", "AB", "AB"},
        {"a code of eight bytes", "41=A\n0102030405060708=eight\n", "eightA", "\x01\x02\x03\x04\x05\x06\x07\x08" "A"s},
        {"a linked entry and its bytes", "41=A\n$05=<Color>,1\n$07=<Pos>,3\n", "<Color><$07>A<Pos><$01><$02><$03>",
         "\x05\x07" "A\x07\x01\x02\x03"s},
        {"a linked entry of no bytes", "41=A\n$06=<Wait>,0\n", "<Wait>A", "\x06" "A"s},
        {"line breaks and end tokens", "41=A\n*FE\n/00\n/FF=<END>\\n\\n\n", "A<line>A<message>A<END>", "A\xFE" "A\x00" "A\xFF"s},
        {"a text with a line break, written without it", "41=A\n01=two\\nlines\n", "twolinesA", "\x01" "A"s},
        {"the shorter of two codes for <line>", "41=A\n*FEFF\n*FD\n", "<line>", "\xFD"s},
        {"byte tokens as they are", "41=A\n42=B\n4142=AB\n", "<$41><$42>A", "ABA"},
        {"a marker writes nothing", "41=A\n", "A<@0:1>A", "AA"},
        {"a text that begins with / after the first place", "41=A\n2F=/\n", "A/", "A/"},
        // The decoder reads the five bytes as one place: the linked code that each of them
        // begins is never read.
        {"a run of bytes that a longer code takes whole", "80=k\n$00=<C>,2\n0000000000=<\n",
         "<$00><$00><$00><$00><$00>k", "\0\0\0\0\0\x80"s},
        {"a run of bytes over a linked code and a longer one", "41=A\n$4E=<C>,1\n4E4F50=x\n", "<$4E><$4F><$50>A",
         "NOPA"},
        {"a run of bytes whose linked code would reach past it", "41=A\n$00=<C>,4\n0000=<<\n", "<$00><$00>A",
         "\0\0" "A"s},
        {"a linked code whose bytes would come after the text's end", "41=A\n42=B\n$4142=<C>,2\n", "AB", "AB"},
        {"the lower of two codes of one length", "61=A\n41=A\n", "A", "A"},
        // The run's first byte is the linked code's: the decoder's next place is its second,
        // which would join the letter's lower code.
        {"the table's first entry as the longer code", "4142=ab\n41=A\n42=B\n62=B\n", "AB", "Ab"},
        // A code that goes on over the byte would take the lower code for C after it.
        {"a byte token inside a longer code's bytes", "41=A\n43=C\n63=C\n414243=x\n", "A<$42>C", "ABc"},
        {"a run after a linked entry's bytes", "41=A\n61=A\n$05=<C>,1\n0102=x\n0241=z\n", "<C><$01><$02>A",
         "\x05\x01\x02" "a"s},
        {"byte tokens in lower case", "41=A\n", "<$0a><$fF>", "\x0A\xFF"s},
    };
    for (const Case& c : cases) {
        Encoded encoded = encode(set_of({c.table}), c.text);
        EXPECT_TRUE(encoded.ok) << c.what << ": " << encoded.problem.text;
        EXPECT_EQ(encoded.bytes, c.bytes) << c.what;
    }
    // The fill after a block's text ends the walk of a longer code; that it is a code of its
    // own does not matter.
    EXPECT_EQ(encode(set_of({"41=A\n4142=ab\n00=x\n"}), "A", 0x00).bytes, "A");
    // The game stops at the first end: where it ends, and how many there are, tell an edit
    // that leaves text after it.
    for (const char* text : {"A<message>A<END>", "AA<message>A<END>"}) {
        Encoded ends = encode(set_of({"41=A\n*FE\n/00\n/FF=<END>\\n\\n\n"}), text);
        EXPECT_EQ(ends.messages, 2u) << text;
        EXPECT_EQ(ends.first_message_end, (int64_t)std::string(text).find('<') + 1) << text;
    }
}

TEST(StandardEncoder, SaysWhereAndWhatDoesNotEncode) {
    struct Case {
        const char* what;
        std::string table;
        std::string text;
        std::optional<uint8_t> following;
        size_t index;
        EncodeFailure why;
        std::string shown;
    };
    const Case cases[] = {
        {"a character no table text holds", "41=A\n", "AAxA", std::nullopt, 2, EncodeFailure::NoCode, "x"},
        {"one that only a switched table has", "41=A\n!F8=Kanji,1\n", "A<$F8>\xE5\xAD\x97", std::nullopt, 6, EncodeFailure::NoCode,
         "\xE5\xAD\x97"},
        {"no section code in a standard table", "41=A\n", "A<section>", std::nullopt, 1, EncodeFailure::NoControlCode, "<section>"},
        {"no line break", "41=A\n", "<line>", std::nullopt, 0, EncodeFailure::NoControlCode, "<line>"},
        {"the codes would be read as a longer one", "41=A\n42=B\n43=C\n414243=x\n", "ABC", std::nullopt, 2,
         EncodeFailure::JoinsNext, "C"},
        {"a byte token joined to the next text", "41=A\n42=B\n4142=ab\n", "<$41>B", std::nullopt, 5, EncodeFailure::JoinsNext, "B"},
        {"the fill after the text would join it", "41=A\n4100=x\n", "A", 0x00, 0, EncodeFailure::JoinsNext, "A"},
        {"a byte token with a letter past F", "41=A\n", "A<$4g>", std::nullopt, 1, EncodeFailure::NoCode, "<"},
        {"a byte token with no first digit", "41=A\n", "A<$z4>", std::nullopt, 1, EncodeFailure::NoCode, "<"},
        {"a byte token cut short by the text's end", "41=A\n", "A<$4", std::nullopt, 1, EncodeFailure::NoCode, "<"},
        {"a character of three bytes from E0", "41=A\n", "A\xE0\xB8\x81", std::nullopt, 1, EncodeFailure::NoCode,
         "\xE0\xB8\x81"},
        // The farthest place the text reached is its end, through one code of two letters.
        {"the fill would join the last code", "41=A\n01=xy\n0100=z\n", "Axy", 0x00, 2, EncodeFailure::JoinsNext, "y"},
        {"the fill would be a linked code's bytes", "41=A\n42=B\n$4142=<C>,2\n", "AB", 0x00, 1, EncodeFailure::JoinsNext, "B"},
        {"a linked entry without its bytes", "41=A\n$05=<Color>,2\n", "<Color><$01>A", std::nullopt, 0, EncodeFailure::NoCode, "<"},
        // The dump writes it as bytes there: a line of the script that begins with / may be a comment.
        {"a text that begins with / at the start", "41=A\n2F=/\n", "/A", std::nullopt, 0, EncodeFailure::NoCode, "/"},
    };
    for (const Case& c : cases) {
        Encoded encoded = encode(set_of({c.table, "@Kanji\n30=\xE5\xAD\x97\n"}), c.text, c.following);
        EXPECT_FALSE(encoded.ok) << c.what;
        EXPECT_EQ(encoded.problem.index, c.index) << c.what;
        EXPECT_EQ(encoded.problem.why, c.why) << c.what;
        EXPECT_EQ(encoded.problem.text, c.shown) << c.what;
    }
    // The decoder would read the byte as the linked code, and the letter as its byte.
    EXPECT_FALSE(encode(set_of({"41=A\n$4E=<C>,1\n"}), "<$4E>A").ok);
    // With another code for the text, the fill no longer matters.
    EXPECT_EQ(encode(set_of({"41=A\n4100=x\n61=A\n"}), "A", 0x00).bytes, "a");
}

// The straightforward decoder of the first table (and those it switches to): each place's
// entry, the longest code that fits with its bytes, or -1 for a byte it does not decode.
struct Place {
    int32_t table;
    int32_t entry;
    size_t length;
};
std::vector<Place> places_of(const StandardSet& set, const std::string& bytes) {
    std::vector<Place> places;
    StandardState state;
    for (size_t at = 0; at < bytes.size();) {
        std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(bytes.data()) + at, bytes.size() - at);
        StandardPosition position = read_standard_position(set, state, rest);
        places.push_back({position.table, position.entry, position.length});
        at += position.length;
    }
    return places;
}

// How an entry stands in a text: its own text, <line> for a line break, <message> for an end
// token without text; nothing for one that cannot stand as it is.
std::optional<std::string> piece_of(const StandardEntry& entry) {
    if (std::optional<std::string> own = standard_editable_text(entry)) return own;
    bool no_text = entry.text.find_first_not_of(STANDARD_LINE_BREAK) == std::string::npos;
    if (entry.kind == StandardKind::Break || (entry.kind == StandardKind::Text && no_text)) return "<line>";
    if (entry.kind == StandardKind::End && no_text) return "<message>";
    return std::nullopt;
}

std::string byte_token_of(uint8_t byte) {
    char token[8];
    std::snprintf(token, sizeof token, "<$%02X>", byte);
    return token;
}

// What the editable script writes for the places: each entry as it stands in a text, and a
// linked entry's bytes; the bytes of a place that has no such form.
std::string editable_of(const StandardSet& set, const std::string& bytes) {
    std::string text;
    size_t at = 0;
    for (const Place& place : places_of(set, bytes)) {
        std::optional<std::string> own;
        const StandardEntry* entry = nullptr;
        if (place.entry >= 0) {
            entry = &set.tables[(size_t)place.table].entries[(size_t)place.entry];
            own = piece_of(*entry);
        }
        if (own) {
            text += *own;
            for (size_t p = entry->length; p < place.length; ++p) text += byte_token_of((uint8_t)bytes[at + p]);
        } else {
            for (size_t p = 0; p < place.length; ++p) text += byte_token_of((uint8_t)bytes[at + p]);
        }
        at += place.length;
    }
    return text;
}

TEST(StandardEncoder, GeneratedTextsReadBackInTheFewestBytes) {
    const uint64_t cases = generated_setting("TBLEXTRACT_GENERATED_CASES", 2400) / 4;
    const uint64_t first_seed = generated_setting("TBLEXTRACT_GENERATED_SEED", 1);
    size_t encoded_texts = 0;
    size_t tried_texts = 0;
    for (uint64_t n = 0; n < cases; ++n) {
        uint64_t seed = first_seed + n;
        Choices choices(seed);
        StandardGame game = standard_game(choices);
        StandardSet set = set_of(game.files);
        StandardEncoder encoder = standard_encoder(set);
        const StandardTable& table = set.tables[0];
        // Whether some code begins another, or a linked entry takes bytes: where the decoder
        // may join pieces, and the fewest bytes may not read back.
        std::set<std::string> codes;
        for (const StandardEntry& entry : table.entries) codes.insert(std::string(entry.code_bytes()));
        bool prefix_free = true;
        for (const std::string& code : codes)
            for (size_t length = 1; length < code.size(); ++length) prefix_free = prefix_free && !codes.count(code.substr(0, length));
        // Where two entries share a text and one takes parameter bytes, the <$XX> after it may
        // be those or bytes of their own: either reads back, as the bytes they stand for. The
        // linked entries here have texts of their own.
        std::map<std::string, int> sharing;
        for (const StandardEntry& entry : table.entries)
            if (std::optional<std::string> own = piece_of(entry)) ++sharing[*own];
        for (int t = 0; t < 8; ++t) {
            // A text of the first table's entries, each as the editable script writes it.
            std::string text;
            size_t spelt_bytes = 0;
            for (uint32_t pieces = choices.between(1, 60); pieces > 0; --pieces) {
                const StandardEntry& entry = table.entries[choices.below((uint32_t)table.entries.size())];
                std::optional<std::string> own = piece_of(entry);
                // The dump writes a text that begins with # or / as bytes at its start.
                if (!own || (text.empty() && ((*own)[0] == '#' || (*own)[0] == '/'))) continue;
                if (entry.kind == StandardKind::Linked && sharing[*own] > 1) continue;
                text += *own;
                for (uint32_t p = 0; entry.kind == StandardKind::Linked && p < entry.parameters; ++p)
                    text += byte_token_of(choices.byte());
                spelt_bytes += entry.length + (entry.kind == StandardKind::Linked ? entry.parameters : 0);
            }
            ++tried_texts;
            std::string where = "seed " + std::to_string(seed) + ": " + text;
            Encoding encoding = encode_standard_text(encoder, text, std::nullopt);
            if (!encoding.encoded) {
                // Only where some code begins another may no encoding read back.
                EXPECT_FALSE(prefix_free) << where;
                EXPECT_EQ(encoding.problem.why, EncodeFailure::JoinsNext) << where;
                continue;
            }
            ++encoded_texts;
            std::string bytes(encoding.encoded->bytes.begin(), encoding.encoded->bytes.end());
            // Read back by the decoder, the bytes are the text again, place by place.
            EXPECT_EQ(editable_of(set, bytes), text) << where;
            // Where no code begins another, the text's own spelling reads back: none is shorter.
            if (prefix_free) {
                EXPECT_LE(bytes.size(), spelt_bytes) << where;
            }
        }
    }
    EXPECT_GT(encoded_texts * 2, tried_texts);
}

// The dump of a generated image (of one table: a switched table's texts are not encoded)
// encodes again, into bytes that dump as the same text: the image's own bytes are one such
// encoding. The encoder may refuse it only where the decoder's places in a run of <$XX> bytes
// depend on bytes further on than it follows them, and that seldom.
TEST(StandardEncoder, ADumpedTextEncodesBackToItself) {
    const uint64_t cases = generated_setting("TBLEXTRACT_GENERATED_CASES", 2400) / 8;
    const uint64_t first_seed = generated_setting("TBLEXTRACT_GENERATED_SEED", 1);
    size_t tried = 0, refused = 0;
    for (uint64_t n = 0; n < cases; ++n) {
        uint64_t seed = first_seed + n;
        Choices choices(seed);
        StandardGame game = standard_game(choices);
        if (game.files.size() > 1) continue;
        StandardSet set = set_of(game.files);
        if (linked_text_shared(set.tables[0])) continue;  // the <$XX> after its text may be either
        std::string image = standard_image(choices, game, choices.spread(1, 4000));
        std::string text = standard_dumped_text(set, image);
        std::string where = "seed " + std::to_string(seed) + ": " + text;
        ++tried;
        Encoding encoding = encode_standard_text(standard_encoder(set), text, std::nullopt);
        if (!encoding.encoded) {
            ASSERT_EQ(encoding.problem.why, EncodeFailure::JoinsNext) << where << " at " << encoding.problem.index;
            ++refused;
            continue;
        }
        std::string bytes(encoding.encoded->bytes.begin(), encoding.encoded->bytes.end());
        ASSERT_EQ(standard_dumped_text(set, bytes), text) << where;
        EXPECT_LE(bytes.size(), image.size()) << where;
    }
    EXPECT_LE(refused * 200, tried) << refused << " of " << tried;
}

}  // namespace
