// Workers ended together: each finishes the task under way first, and none is left; and the
// shares of a whole that lanes take follow one another over it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/io_worker.h"

namespace {

TEST(TaskWorker, WorkersEndedTogetherFinishTheirTasksFirst) {
    std::vector<std::unique_ptr<TaskWorker>> workers;
    std::atomic<int> done = 0;
    for (int k = 0; k < 4; ++k) {
        workers.push_back(std::make_unique<TaskWorker>());
        workers.back()->start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            done.fetch_add(1);
        });
    }
    end_together(workers);
    EXPECT_TRUE(workers.empty());
    EXPECT_EQ(done.load(), 4);
    // A worker let go on its own still runs the task it was given before its end.
    TaskWorker alone;
    alone.start([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        done.fetch_add(1);
    });
    alone.let_go();
    alone.finish();
    EXPECT_EQ(done.load(), 5);
}

TEST(TaskWorker, SharesFollowOneAnotherOverTheWhole) {
    for (size_t total : {0, 1, 7, 16, 17, 1000003}) {
        for (size_t count : {1, 2, 3, 4, 15, 16}) {
            EXPECT_EQ(share_start(total, count, 0), 0u) << total << " " << count;
            EXPECT_EQ(share_start(total, count, count), total) << total << " " << count;
            for (size_t k = 0; k < count; ++k) {
                size_t size = share_start(total, count, k + 1) - share_start(total, count, k);
                EXPECT_TRUE(size == total / count || size == total / count + 1) << total << " " << count << " " << k;
            }
        }
    }
}

}  // namespace
