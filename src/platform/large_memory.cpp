#include "platform/large_memory.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/files_raw.h"

namespace {

// What is left over a last large page is on large pages too when it fills at least half of
// one: the rest of that page counts as memory used, but one fault fills it.
constexpr size_t LARGE_PAGE_PART_MIN = LARGE_PAGE_SIZE / 2;

bool on_large_pages(size_t bytes) { return bytes >= LARGE_PAGE_PART_MIN; }

}  // namespace

void* allocate_large(size_t bytes) {
    if (!on_large_pages(bytes)) return ::operator new(bytes);
    size_t rest = bytes % LARGE_PAGE_SIZE;
    size_t on_large = bytes - rest + (rest >= LARGE_PAGE_PART_MIN ? LARGE_PAGE_SIZE : 0);
    // The system gives a large page only where the allocation covers all of it.
    void* data = ::operator new(std::max(bytes, on_large), std::align_val_t{LARGE_PAGE_SIZE});
    raw_advise_large_pages(data, on_large);
    return data;
}

void release_large(void* data, size_t bytes) {
    if (!on_large_pages(bytes))
        ::operator delete(data);
    else
        ::operator delete(data, std::align_val_t{LARGE_PAGE_SIZE});
}
