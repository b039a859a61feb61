// A plan's new image made whole: the image with the plan's changes written over it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "insert/insertion.h"
#include "platform/io_worker.h"
#include "platform/large_memory.h"

// The image with every change of the plan written over it, made in stretches side by side on
// workers (kept for the next call). The plan's changes stand by offset; where they overlap
// they agree.
UnzeroedBytes new_image_bytes(std::span<const uint8_t> image, const InsertPlan& plan,
                              std::vector<std::unique_ptr<TaskWorker>>& workers);
