// A plan's new image made whole: the image with the plan's changes written over it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "insert/insertion.h"
#include "platform/io_worker.h"

// Makes the plan's new image over the old one's bytes, which nothing else reads any more: in
// stretches side by side on workers (kept for the next call). The plan's changes stand by
// offset, within the image (their places were checked against its size; std::logic_error
// where one is not); where they overlap they agree. Result: the new image.
std::span<const uint8_t> make_new_image(std::span<uint8_t> image, const InsertPlan& plan,
                                        std::vector<std::unique_ptr<TaskWorker>>& workers);
