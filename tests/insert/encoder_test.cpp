// The encoder: fewest bytes where texts overlap, never a code that the decoder would read
// together with the next byte, tokens for what they stand for, and the place of what fails.
#include <gtest/gtest.h>

#include <string>

#include "insert/encoder.h"
#include "support/table_fixture.h"

namespace {

using namespace std::string_literals;

// Encodes short texts by small handwritten tables and checks the exact bytes, the offsets of
// markers, or the place, reason and text of a failure. The tests go through encode, which builds
// the encoder table, runs both methods on the text, expects them to agree and returns the result
// of Best. A case therefore checks both methods, though it states its expectation once.
PreparedTable editable_table(const std::string& lines) { return prepare_editable_table(lines); }

// Copies by range, so a 00 among the bytes does not cut the string short.
std::string bytes_of(const EncodedText& encoded) { return std::string(encoded.bytes.begin(), encoded.bytes.end()); }

struct Encoded {
    std::string bytes;      // when it encodes
    EncodeProblem problem;  // when it does not
    // Needed beside the bytes, since an empty text encodes to no bytes and a failure leaves them
    // empty too.
    bool ok = false;
    std::vector<EncodedMarker> markers;
};

Encoded encode_by(const PreparedTable& table, const EncoderTable& encoder, const std::string& text,
                  std::optional<uint8_t> following, EncodeMethod method) {
    // Fresh for each call, so neither method can lean on what the other left behind.
    EncodeWork work;
    Encoding encoding = encode_text(table, encoder, text, following, work, method);
    Encoded result;
    result.ok = encoding.encoded.has_value();
    if (result.ok) {
        result.bytes = bytes_of(*encoding.encoded);
        result.markers = encoding.encoded->markers;
    }
    // Copied on success as well, because encode compares the problems of both methods whichever
    // way they went.
    result.problem = encoding.problem;
    return result;
}

// The encoding, which the one-pass encoder and the search over the decoder's states must give alike.
Encoded encode(const PreparedTable& table, const std::string& text, std::optional<uint8_t> following = std::nullopt) {
    EncoderTable encoder = encoder_table(table);
    Encoded best = encode_by(table, encoder, text, following, EncodeMethod::Best);
    Encoded careful = encode_by(table, encoder, text, following, EncodeMethod::Careful);
    // These are EXPECTs because ASSERT works only in functions that return void. A disagreement is
    // reported and the caller's own checks still run.
    EXPECT_EQ(best.ok, careful.ok) << text;
    EXPECT_EQ(best.bytes, careful.bytes) << text;
    EXPECT_EQ(best.markers.size(), careful.markers.size()) << text;
    EXPECT_EQ(best.problem.index, careful.problem.index) << text;
    EXPECT_EQ(best.problem.why, careful.problem.why) << text;
    EXPECT_EQ(best.problem.text, careful.problem.text) << text;
    return best;
}

TEST(Encoder, TakesTheFewestBytesAndThenTheLongestText) {
    struct Case {
        const char* what;
        std::string table;
        std::string text;
        // A string, not a pointer, so that it can hold a 00. Such cases need the s suffix on the
        // literal, or the bytes would end at the first 00.
        std::string bytes;
    };
    // In the first case, taking the longest text first gives ABC, D, E as 03 44 45, three bytes,
    // while AB and CDE give 01 02. In the second, 41 42 and 8140 are both two bytes, and the
    // longer text wins. In the one with xyA, 82 41 would be shortest but reads as kb, so x and y
    // are written apart, as 78 79 41.
    const Case cases[] = {
        {"shorter than the longest text first", "41=A\r\n42=B\r\n43=C\r\n44=D\r\n45=E\r\n01=AB\r\n03=ABC\r\n02=CDE\r\n",
         "ABCDE", "\x01\x02"},
        {"as short: the longer text, as a reader takes it", "41=A\r\n42=B\r\n8140=AB\r\n", "AB", "\x81\x40"},
        {"of a text and a longer one, the shorter code, the rest as long either way",
         "8141=A\r\n81=K\r\n45=AB\r\n44=BC\r\n43=C\r\n", "ABC", "\x45\x43"},
        {"and the other way round", "41=A\r\n8142=AB\r\n81=K\r\n44=BC\r\n43=C\r\n", "ABC", "\x41\x44"},
        {"of two codes for a text, the one a reader takes", "41=A\r\n61=A\r\n", "A", "\x41"},
        {"a parameter entry's form", "41=A\r\np:F0=name\r\n", "A<name 05>A", "\x41\xF0\x05\x41"},
        {"control codes, also of two bytes", "41=A\r\nL:0A\r\nM:FF00\r\n", "A<line>A<message>", "\x41\x0A\x41\xFF\x00"s},
        {"a byte token, whatever the table makes of it", "41=A\r\n", "<$41><$00>A", "\x41\x00\x41"s},
        {"not a shorter code that the next byte would join", "78=x\r\n79=y\r\n41=A\r\n82=xy\r\n8241=kb\r\n", "xyA",
         "\x78\x79\x41"},
        {"not after a control code a byte that would join it", "M:00\r\nL:000A\r\n0A=n\r\n8A=n\r\n", "<message>n",
         "\x00\x8A"s},
        {"a table of one pair", "8141=ka\r\n", "kaka", "\x81\x41\x81\x41"},
        {"hexadecimal digits of either case", "41=A\r\n", "<$fE><$aF><$99><$A0>", "\xFE\xAF\x99\xA0"},
        {"nothing", "41=A\r\n", "", ""},
        // A letter with no code of its own inside a longer text: the way through the text.
        {"past a letter that only a longer text holds", "64=d\r\n5A=due \r\n65=e\r\n", "dedue e", "\x64\x65\x5A\x65"},
    };
    for (const Case& c : cases) {
        Encoded got = encode(editable_table(c.table), c.text);
        ASSERT_TRUE(got.ok) << c.what << ": " << got.problem.text;
        EXPECT_EQ(got.bytes, c.bytes) << c.what;
    }
}

// A byte that would be read as a pair with the next one is not chosen there.
TEST(Encoder, NeverJoinsACodeToTheNextByte) {
    // A has two codes, and 81 is both K and the first byte of the pair 8141. KA as 81 41 would
    // read back as ka, so A must take 5B there.
    const std::string table = "41=A\r\n5B=A\r\n81=K\r\n8141=ka\r\n";
    struct Case {
        const char* what;
        std::string text;
        std::optional<uint8_t> following;
        std::string bytes;
    };
    // Two byte tokens may form a pair because the text asks for those very bytes. AK before a fill
    // of 41 has no way out: K has only the code 81, which the fill would turn into ka.
    const Case cases[] = {
        {"the other code of A after K", "KA", std::nullopt, "\x81\x5B"},
        {"and after a byte token", "<$81>A", std::nullopt, "\x81\x5B"},
        {"two byte tokens may read as a pair", "<$81><$41>", std::nullopt, "\x81\x41"},
        {"nor with the fill after the text", "AK", 0x41, ""},
        {"the pair itself", "ka", std::nullopt, "\x81\x41"},
    };
    for (const Case& c : cases) {
        Encoded got = encode(editable_table(table), c.text, c.following);
        // Empty bytes mark a case that must fail, so a text that rightly encodes to nothing cannot
        // be listed here.
        if (c.bytes.empty()) {
            EXPECT_FALSE(got.ok) << c.what;
            EXPECT_EQ(got.problem.why, EncodeFailure::JoinsNext) << c.what;
            EXPECT_EQ(got.problem.index, c.text.size() - 1) << c.what;
            continue;
        }
        ASSERT_TRUE(got.ok) << c.what;
        EXPECT_EQ(got.bytes, c.bytes) << c.what;
    }
    // The same table without 5B: after K no code of A is left. The place given is the A, which
    // cannot follow, not the K before it.
    Encoded stuck = encode(editable_table("41=A\r\n81=K\r\n8141=ka\r\n"), "KA");
    EXPECT_FALSE(stuck.ok);
    EXPECT_EQ(stuck.problem.why, EncodeFailure::JoinsNext);
    EXPECT_EQ(stuck.problem.index, 1u);
    // What one lead byte pairs with says nothing of the next byte value's pairs.
    Encoded after_a_lead = encode(editable_table("8100=k\r\n82=B\r\n8241=q\r\n00=z\r\n"), "Bz");
    ASSERT_TRUE(after_a_lead.ok);
    // 82 pairs only with 41, and 8100 belongs to the lead 81, so 82 00 stays B and z. The length
    // is passed because the literal holds a 00.
    EXPECT_EQ(after_a_lead.bytes, std::string("\x82\x00", 2));
    // Only a code of two letters reaches the end, and the fill would join it: the place is its
    // last letter.
    Encoded joined = encode(editable_table("81=AB\r\n8141=ka\r\n"), "AB", 0x41);
    EXPECT_FALSE(joined.ok);
    EXPECT_EQ(joined.problem.why, EncodeFailure::JoinsNext);
    EXPECT_EQ(joined.problem.index, 1u);
}

TEST(Encoder, MarkersGiveTheirOffsetInTheBytes) {
    // Markers write no bytes: each gets the number of bytes before it. A fills offset 0, so the
    // first marker is at 1; kb fills 1 and 2, so the two markers after it share offset 3.
    Encoded got = encode(editable_table("41=A\r\n8142=kb\r\n"), "A<@0:1>kb<@1:29><@0:2>A");
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.bytes, "\x41\x81\x42\x41");
    ASSERT_EQ(got.markers.size(), 3u);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(got.markers[0].ref, (PointerRef{0, 1}));
    EXPECT_EQ(got.markers[0].offset, 1);
    EXPECT_EQ(got.markers[1].ref, (PointerRef{1, 29}));
    EXPECT_EQ(got.markers[1].offset, 3);
    EXPECT_EQ(got.markers[2].offset, 3);
}

TEST(Encoder, SaysWhereAndWhatDoesNotEncode) {
    struct Case {
        const char* what;
        std::string text;
        size_t index;
        EncodeFailure why;
        // The whole character or token that failed, so several bytes for a character beyond ASCII.
        std::string shown;
    };
    // A well-formed token without a code, such as <section>, fails as a whole with a reason of its
    // own. What only resembles a token, such as <$4>, is taken as plain text and fails at its <,
    // which the table lacks.
    const Case cases[] = {
        {"a letter the table lacks", "AAx", 2, EncodeFailure::NoCode, "x"},
        {"a character of several bytes", "A\xC3\xA8", 1, EncodeFailure::NoCode, "\xC3\xA8"},
        {"an overlong form is shown as two bytes", "A\xC0\xAF", 1, EncodeFailure::NoCode, "\xC0\xAF"},
        {"a character of four bytes", "A\xF0\x9F\x98\x80", 1, EncodeFailure::NoCode, "\xF0\x9F\x98\x80"},
        {"a lone <", "A<B", 1, EncodeFailure::NoCode, "<"},
        {"a token of no code", "A<section>", 1, EncodeFailure::NoControlCode, "<section>"},
        {"a broken byte token", "<$4>", 0, EncodeFailure::NoCode, "<"},
        {"a byte token that is no number", "<$zz>", 0, EncodeFailure::NoCode, "<"},
        {"a marker with another separator", "A<@0;1>", 1, EncodeFailure::NoCode, "<"},
        // Tokens cut short by the text's end are read no further than it.
        {"a marker cut short", "AA<@0", 2, EncodeFailure::NoCode, "<"},
        {"a marker cut after its colon", "A<@0:", 1, EncodeFailure::NoCode, "<"},
        {"a byte token cut short", "A<$4", 1, EncodeFailure::NoCode, "<"},
    };
    for (const Case& c : cases) {
        // One table serves all the cases, so it must go on lacking x, < and a section code; a line
        // for one of them would make some of these texts encode.
        Encoded got = encode(editable_table("41=A\r\nM:00\r\n"), c.text);
        EXPECT_FALSE(got.ok) << c.what;
        EXPECT_EQ(got.problem.index, c.index) << c.what;
        EXPECT_EQ(got.problem.why, c.why) << c.what;
        EXPECT_EQ(got.problem.text, c.shown) << c.what;
    }
}

}  // namespace
