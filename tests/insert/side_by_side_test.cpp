// Work shared out among lanes: runs that cover every item once, in order, none empty, of
// about equal weight; every task run once, and a task's exception thrown again only after every
// other task has ended. And the order of things by offset that the planner takes from
// a radix sort: that of a stable sort, for offsets of a few bits to forty.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "insert/offset_order.h"
#include "insert/side_by_side.h"
#include "support/game_text.h"

namespace {

TEST(SideBySide, RunsCoverEveryItemInOrder) {
    struct Case {
        std::vector<size_t> weights;
        size_t lanes;
        std::vector<size_t> starts;
    };
    const std::vector<Case> cases = {
        {{}, 4, {0}},
        {{5}, 4, {0, 1}},
        {{1, 1, 1, 1}, 1, {0, 4}},
        {{1, 1, 1, 1}, 2, {0, 2, 4}},
        {{1, 1, 1, 1}, 8, {0, 1, 2, 3, 4}},
        // Items of no weight still go to some run, and every run has one.
        {{0, 0, 0}, 2, {0, 1, 3}},
        // One heavy item alone; the light ones after it shared by the runs left.
        {{100, 1, 1, 1, 1}, 3, {0, 1, 3, 5}},
        {{1, 1, 1, 1, 100}, 2, {0, 4, 5}},
    };
    for (const Case& c : cases) EXPECT_EQ(runs_of_equal_weight(c.weights, c.lanes), c.starts) << c.weights.size() << " " << c.lanes;
}

TEST(SideBySide, GeneratedRunsAreOfAboutEqualWeight) {
    Choices choices(7);
    for (int n = 0; n < 300; ++n) {
        std::vector<size_t> weights(choices.spread(1, 2000));
        for (size_t& weight : weights) weight = choices.spread(1, 401) - 1;
        size_t lanes = choices.spread(1, 9);
        std::vector<size_t> starts = runs_of_equal_weight(weights, lanes);
        ASSERT_EQ(starts.front(), 0u);
        ASSERT_EQ(starts.back(), weights.size());
        ASSERT_LE(starts.size() - 1, lanes);
        size_t total = std::accumulate(weights.begin(), weights.end(), size_t{0});
        size_t heaviest = *std::max_element(weights.begin(), weights.end());
        for (size_t run = 0; run + 1 < starts.size(); ++run) {
            ASSERT_LT(starts[run], starts[run + 1]) << n;
            size_t weight = std::accumulate(weights.begin() + (long)starts[run], weights.begin() + (long)starts[run + 1], size_t{0});
            // No run takes much more than its share: at most one item past it.
            EXPECT_LE(weight, total / (starts.size() - 1) + heaviest + 1) << n << " run " << run;
        }
        // As many runs as lanes, where there are items enough and weight to share.
        if (weights.size() >= lanes && total >= 16 * lanes * (heaviest + 1)) {
            EXPECT_EQ(starts.size() - 1, lanes) << n;
        }
    }
}

TEST(SideBySide, EveryTaskRunsOnceAndAFailureWaitsForTheOthers) {
    std::vector<std::unique_ptr<TaskWorker>> workers;
    for (size_t count : {1, 3, 8}) {
        std::vector<std::atomic<int>> runs(count);
        run_side_by_side(workers, count, [&](size_t i) { ++runs[i]; });
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << count << " " << i;
    }
    // The workers made for eight tasks serve again.
    EXPECT_EQ(workers.size(), 7u);
    for (size_t failing : {0, 2, 4}) {
        std::atomic<int> ended{0};
        EXPECT_THROW(run_side_by_side(workers, 5, [&](size_t i) {
                         if (i == failing) throw std::runtime_error("lane");
                         ++ended;
                     }),
                     std::runtime_error);
        EXPECT_EQ(ended.load(), 4) << failing;
    }
}

TEST(OffsetOrder, IsThatOfAStableSort) {
    Choices choices(11);
    for (int n = 0; n < 300; ++n) {
        size_t count = choices.spread(1, 3001) - 1;
        // Offsets of a few bits, of a bank, of a large image, of forty bits; many alike.
        uint64_t highest = (uint64_t{1} << choices.between(1, 40)) - 1;
        std::vector<uint64_t> offsets(count);
        for (uint64_t& offset : offsets)
            offset = choices.one_in(4) ? offsets[choices.below((uint32_t)count)]
                                       : ((uint64_t)choices.below(UINT32_MAX) << 32 | choices.below(UINT32_MAX)) & highest;
        std::vector<uint32_t> expected(count);
        std::iota(expected.begin(), expected.end(), 0u);
        std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) { return offsets[a] < offsets[b]; });
        EXPECT_EQ(order_by_offset(count, [&](size_t i) { return offsets[i]; }), expected) << n;
    }
}

}  // namespace
