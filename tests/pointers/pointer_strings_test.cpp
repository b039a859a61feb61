// The plan of a pointer dump: the same strings, ends and order however the image is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "extract/matcher.h"
#include "pointers/pointer_strings.h"
#include "support/extract_fixture.h"
#include "support/game_text.h"
#include "support/table_fixture.h"

namespace {

bool same_lead(const Lead& a, const Lead& b) { return a.target == b.target && a.ref() == b.ref(); }

bool same_string(const PlannedString& a, const PlannedString& b) {
    return a.start == b.start && a.length == b.length && a.first_lead == b.first_lead && a.lead_count == b.lead_count &&
           a.interior_end == b.interior_end && a.first_table == b.first_table;
}

// Enough targets that the ends are found on lanes side by side when the image is held whole, and a
// reader with a small buffer that holds a pointer's bytes only in part at its buffer's end.
TEST(PointerPlan, TheEndsOfLanesSideBySideAreThoseOfOne) {
    PreparedTable table = prepare_editable_table("41=A\r\n42=B\r\n4142=ab\r\nL:0A\r\nM:FF\r\n");
    std::mt19937 rng(11);
    // 27,000 bytes of pointers, then short strings.
    std::string image = text_bank(rng, {.pointers = 9000, .pointer_size = 3, .strings = 7000, .bytes = 0, .longest = 12,
                                        .letters = "AB\x0A\x41", .inside_every = 20});
    std::string error;
    // The second table's fixed strings reach over the next ones' starts: they take them in.
    std::vector<PointerTableLayout> layouts = {*parse_pointer_table("ptr:0:8000,size=3", error),
                                               *parse_pointer_table("ptr:24000:1000,size=3,until=fixed:8", error)};
    BlockFiles files(image);
    auto plan_with = [&](FileReader& reader) {
        PlanResult planned = plan_pointer_strings(layouts, table, reader, (int64_t)image.size(), [](const Pointer&) {});
        EXPECT_TRUE(planned.plan) << planned.failure.reason;
        return planned.plan.value_or(PointerPlan{});
    };
    FileReader whole(files.image, image.size(), Overlap::None);
    ASSERT_TRUE(whole.hold_whole());
    PointerPlan side_by_side = plan_with(whole);
    ASSERT_TRUE(seek_from_start(files.image, 0));
    FileReader in_buffers(files.image, 100);
    PointerPlan one_lane = plan_with(in_buffers);

    size_t targets = 0;
    for (size_t i = 0; i < one_lane.leads.size(); ++i)
        targets += i == 0 || one_lane.leads[i].target != one_lane.leads[i - 1].target;
    ASSERT_GT(targets, 4096u);
    ASSERT_GT(one_lane.strings.size(), 2000u);
    ASSERT_EQ(side_by_side.leads.size(), one_lane.leads.size());
    for (size_t i = 0; i < one_lane.leads.size(); ++i)
        ASSERT_TRUE(same_lead(side_by_side.leads[i], one_lane.leads[i])) << i;
    ASSERT_EQ(side_by_side.strings.size(), one_lane.strings.size());
    for (size_t i = 0; i < one_lane.strings.size(); ++i)
        ASSERT_TRUE(same_string(side_by_side.strings[i], one_lane.strings[i])) << i;

    // And each string ends where its own bytes say, found here without the decoder's windows;
    // the strings go in the order of their lowest pointers, to their starts or inside them.
    PointerRef before{-1, 0};
    for (const PlannedString& string : one_lane.strings) {
        ASSERT_GT(string.length, 0);
        std::string bytes = image.substr((size_t)string.start, (size_t)string.length);
        PointerRef lowest{INT32_MAX, 0};
        bool fixed = false;  // only the second table's strings end after a fixed count of bytes
        for (std::span<const Lead> leads : {one_lane.leads_to(string), one_lane.leads_inside(string)}) {
            for (const Lead& lead : leads) {
                lowest = std::min(lowest, lead.ref());
                fixed = fixed || lead.table == 1;
            }
        }
        EXPECT_EQ(string.first_table, lowest.table);
        ASSERT_TRUE(before < lowest) << string.start;
        before = lowest;
        if (!fixed) {
            ASSERT_EQ(bytes.back(), '\xFF') << string.start;
        }
    }
}

// A plan made while the image arrives in pieces, its ends found in the bytes held so far,
// is the plan of the image held whole: with strings that end in a pair's second byte, run
// past the bytes waited for, stop at a bound, or take in the next ones. Pieces come from a
// thread of the test's own; one that stops short lets the plan end.
TEST(PointerPlan, APlanOnTheBytesAsTheyArriveIsThatOfTheWholeImage) {
    PreparedTable table = prepare_editable_table("41=A\r\n42=B\r\n41FF=x\r\nL:0A\r\nM:FF\r\n");
    std::mt19937 rng(5);
    std::string image = text_bank(rng, {.pointers = 6000, .pointer_size = 3, .strings = 5000, .bytes = 0, .longest = 40,
                                        .letters = "AB\x0A\x41", .inside_every = 15});
    // A string far longer than the bytes waited for past its start, with no end code.
    image += std::string(9000, 'B');
    std::string error;
    std::vector<PointerTableLayout> layouts = {*parse_pointer_table("ptr:0:5000,size=3", error),
                                               *parse_pointer_table("ptr:15000:500,size=3,max=9", error),
                                               *parse_pointer_table("ptr:16500:500,size=3,until=next", error)};
    uint32_t far = (uint32_t)(image.size() - 9000);
    for (int b = 0; b < 3; ++b) image[3 * 4999 + b] = (char)(far >> (8 * b));
    BlockFiles files(image);
    FileReader whole(files.image, image.size(), Overlap::None);
    ASSERT_TRUE(whole.hold_whole());
    PlanResult held = plan_pointer_strings(layouts, table, whole, (int64_t)image.size(), [](const Pointer&) {});
    ASSERT_TRUE(held.plan) << held.failure.reason;
    ASSERT_GT(held.plan->strings.size(), 2000u);
    EXPECT_TRUE(std::any_of(held.plan->strings.begin(), held.plan->strings.end(),
                            [&](const PlannedString& string) { return string.start == far && string.length == 9000; }));

    // Pieces of one size; and every byte to well past the long string's start, then, after a
    // pause long enough for the plan to reach it, the rest: its end cannot be told before.
    std::vector<std::vector<size_t>> arrivals;
    for (size_t piece : {size_t{1}, size_t{97}, size_t{4000}, image.size()}) {
        std::vector<size_t> ends;
        for (size_t at = std::min(piece, image.size());; at = std::min(at + piece, image.size())) {
            ends.push_back(at);
            if (at == image.size()) break;
        }
        arrivals.push_back(ends);
    }
    arrivals.push_back({far + 5000, 0, image.size()});  // 0: the pause
    auto sorted_leads = [&] {
        TableBytes bytes;
        EXPECT_FALSE(read_table_bytes(layouts, files.image, (int64_t)image.size(), bytes));
        LeadsResult leads = read_leads(layouts, bytes, (int64_t)image.size(), [](const Pointer&) {});
        EXPECT_TRUE(leads.leads);
        return std::move(leads.leads).value_or(LargeArray<Lead>{});
    };
    // Every other plan in memory made for it before its leads were read.
    bool room_first = false;
    for (const std::vector<size_t>& ends : arrivals) {
        room_first = !room_first;
        ArrivingBytes arriving;
        std::thread reading([&] {
            std::span<const uint8_t> all((const uint8_t*)image.data(), image.size());
            for (size_t i = 0; i < ends.size(); ++i) {
                if (ends[i] == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                else
                    arriving.arrive(all.first(ends[i]));
                if (i % 64 == 63) std::this_thread::yield();
            }
            arriving.end();
        });
        PlanRoom room = room_first ? make_plan_room(layouts, (int64_t)image.size()) : PlanRoom{};
        ASSERT_EQ(room.place.size(), room_first ? 6000u : 0u);
        PointerPlan plan = plan_strings_arriving(layouts, table, arriving, (int64_t)image.size(), sorted_leads(), std::move(room));
        reading.join();
        ASSERT_EQ(plan.strings.size(), held.plan->strings.size()) << ends.size();
        for (size_t i = 0; i < plan.strings.size(); ++i)
            ASSERT_TRUE(same_string(plan.strings[i], held.plan->strings[i])) << ends.size() << " string " << i;
    }

    ArrivingBytes cut_short;
    cut_short.arrive(std::span<const uint8_t>((const uint8_t*)image.data(), image.size() / 2));
    cut_short.end();
    (void)plan_strings_arriving(layouts, table, cut_short, (int64_t)image.size(), sorted_leads());
}

// A string bounded by max= whose message code is its last byte: while the bytes held stop
// just short of that byte, its end waits for them, and then takes the code in.
TEST(PointerPlan, AnEndAtTheBoundWaitsForItsLastByte) {
    PreparedTable table = prepare_editable_table("41=A\r\n42=B\r\nM:FF\r\n");
    const size_t start = 0x10, length = 5000;  // more than the bytes waited for past a start
    std::string image = std::string(1, (char)start) + std::string(start - 1, '\0') + std::string(length - 1, 'B') + "\xFF" +
                        std::string(64, 'A');  // the pointer's two bytes: 0x10, 0x00
    std::string error;
    std::vector<PointerTableLayout> layouts = {*parse_pointer_table("ptr:0:1,max=" + std::to_string(length), error)};
    BlockFiles files(image);
    for (size_t short_by : {size_t{1}, size_t{0}}) {
        ArrivingBytes arriving;
        std::thread reading([&] {
            std::span<const uint8_t> all((const uint8_t*)image.data(), image.size());
            arriving.arrive(all.first(start + length - short_by));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            arriving.arrive(all);
            arriving.end();
        });
        TableBytes bytes;
        ASSERT_FALSE(read_table_bytes(layouts, files.image, (int64_t)image.size(), bytes));
        LeadsResult leads = read_leads(layouts, bytes, (int64_t)image.size(), [](const Pointer&) {});
        ASSERT_TRUE(leads.leads);
        PointerPlan plan = plan_strings_arriving(layouts, table, arriving, (int64_t)image.size(), std::move(*leads.leads));
        reading.join();
        ASSERT_EQ(plan.strings.size(), 1u);
        EXPECT_EQ(plan.strings[0].length, (int64_t)length) << short_by;
    }
}

// Memory is made ahead for a plan only when every table fits in the image and the pointers
// are not too many: a table that cannot be read must cost none.
TEST(PointerPlan, MemoryIsMadeAheadOnlyForTablesThatCanBeRead) {
    struct Case {
        std::vector<std::string> tables;
        size_t pointers;  // the room's, 0 for none
    };
    const int64_t image_size = 64 << 20;
    const std::string over = std::to_string(PLAN_ROOM_POINTERS_MAX + 1);
    const std::string half = std::to_string(PLAN_ROOM_POINTERS_MAX / 2 + 1);
    const Case cases[] = {
        {{"ptr:0:100", "ptr:0x1000:20,size=4"}, 120},
        {{"ptr:0:100", "ptr:0x3FFFFFE:2"}, 0},  // its second pointer ends past the image
        {{"ptr:0:" + over}, 0},
        {{"ptr:0:" + half, "ptr:0:" + half}, 0},
    };
    for (const Case& c : cases) {
        std::vector<PointerTableLayout> layouts;
        std::string error;
        for (const std::string& table : c.tables) layouts.push_back(*parse_pointer_table(table, error));
        PlanRoom room = make_plan_room(layouts, image_size);
        EXPECT_EQ(room.place.size(), c.pointers) << c.tables.back();
        EXPECT_EQ(room.strings.size(), c.pointers);
        EXPECT_TRUE(std::all_of(room.place.begin(), room.place.end(), [](uint32_t p) { return p == 0; }));
    }
}

// The message code's end found by its first byte where that byte surely starts a position,
// by the windows, and position by position by the table's rules: the same, with codes that
// pairs and parameters take as their second byte, and with none, and with a break of two bytes
// that begins with the code.
TEST(PointerPlan, AMessageEndsAtItsFirstCodeThatStartsAPosition) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 120; ++trial) {
        char lines[256];
        unsigned code = 0x40 + rng() % 4;
        // A section code of two bytes that begins with the message code: where both fit, the
        // message's position takes the byte after it.
        char section[16] = "";
        if (rng() % 3 == 0) std::snprintf(section, sizeof section, "S:%02X%02X\r\n", code, 0x40 + (unsigned)(rng() % 5));
        std::snprintf(lines, sizeof lines, "40=a\r\n41=b\r\n42=c\r\n43=d\r\n%02X%02X=ee\r\n%s%s%s%sM:%02X\r\n",
                      0x40 + (unsigned)(rng() % 4), 0x40 + (unsigned)(rng() % 4), rng() % 2 ? "p:41=x\r\n" : "",
                      rng() % 2 ? "4243=y\r\n" : "", rng() % 3 == 0 ? "L:42\r\n" : "", section, code);
        PreparedTable table = prepare_editable_table(lines);
        std::string image;
        for (size_t n = 20 + rng() % 400; n > 0; --n) image += (char)(0x40 + rng() % 5);
        BlockFiles files(image);
        FileReader whole(files.image, image.size(), Overlap::None);
        ASSERT_TRUE(whole.hold_whole());
        MessageFinder by_code(table);
        MessageFinder by_windows(table);
        by_windows.fronts_taking_code.reset();
        for (int at = 0; at < 60; ++at) {
            int64_t start = (int64_t)(rng() % image.size());
            int64_t limit = start + 1 + (int64_t)(rng() % (image.size() - (size_t)start));
            int64_t expected = start;
            ASSERT_TRUE(whole.seek(start));
            while (expected < limit) {
                std::optional<PositionRead> read = read_position(table, whole, limit - expected);
                ASSERT_TRUE(read);
                expected += bytes_taken(*read);
                if (read->match.messages > 0) break;
            }
            ASSERT_EQ(message_end(table, by_code, whole, start, limit), expected) << lines << " from " << start;
            ASSERT_EQ(message_end(table, by_windows, whole, start, limit), expected) << lines << " from " << start;
        }
    }
}


// A plan asked for by start has the strings of one in the game's order, by their starts: over
// banked games with several tables, strings shared, inside others and of every kind of end.
TEST(PointerPlan, StringsByStartAreThoseInTheGamesOrder) {
    const uint64_t cases = std::max<uint64_t>(generated_setting("TBLEXTRACT_GENERATED_CASES", 2400) / 40, 8);
    const uint64_t first_seed = generated_setting("TBLEXTRACT_GENERATED_SEED", 1);
    size_t compared = 0;
    for (uint64_t n = 0; n < cases; ++n) {
        uint64_t seed = first_seed + n;
        Choices choices(seed);
        GameTable game = game_table(choices);
        PreparedTable table = prepare_editable_table(game.lines);
        PointerGame bank = pointer_game(choices, game, choices.spread(1000, 200000));
        std::vector<PointerTableLayout> layouts;
        for (const std::string& operand : bank.tables) {
            std::string error;
            layouts.push_back(*parse_pointer_table(operand, error));
        }
        BlockFiles files(bank.image);
        FileReader whole(files.image, bank.image.size(), Overlap::None);
        ASSERT_TRUE(whole.hold_whole());
        auto plan_of = [&](StringOrder order) {
            return plan_pointer_strings(layouts, table, whole, (int64_t)bank.image.size(), [](const Pointer&) {}, order);
        };
        PlanResult in_game_order = plan_of(StringOrder::Pointers);
        PlanResult by_start = plan_of(StringOrder::Starts);
        ASSERT_EQ(by_start.plan.has_value(), in_game_order.plan.has_value()) << "seed " << seed;
        if (!by_start.plan) continue;
        std::vector<PlannedString> expected(in_game_order.plan->strings.begin(), in_game_order.plan->strings.end());
        std::sort(expected.begin(), expected.end(), [](const PlannedString& a, const PlannedString& b) { return a.start < b.start; });
        const LargeArray<PlannedString>& strings = by_start.plan->strings;
        ASSERT_EQ(strings.size(), expected.size()) << "seed " << seed;
        for (size_t i = 0; i < strings.size(); ++i)
            ASSERT_TRUE(same_string(strings[i], expected[i])) << "seed " << seed << ", string " << i;
        ++compared;
    }
    EXPECT_GT(compared, cases / 2);
}

}  // namespace
