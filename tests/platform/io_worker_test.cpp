// Workers ended together: each finishes the task under way first, and none is left.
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

}  // namespace
