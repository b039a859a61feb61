#include "platform/large_memory.h"

#include "platform/files.h"
#include "platform/files_raw.h"

void* allocate_large(size_t bytes) {
    if (bytes < LARGE_PAGE_SIZE) return ::operator new(bytes);
    void* data = ::operator new(bytes, std::align_val_t{LARGE_PAGE_SIZE});
    // Only the whole large pages: a last one filled in part would count in full.
    raw_advise_large_pages(data, bytes & ~(LARGE_PAGE_SIZE - 1));
    return data;
}

void release_large(void* data, size_t bytes) {
    if (bytes < LARGE_PAGE_SIZE)
        ::operator delete(data);
    else
        ::operator delete(data, std::align_val_t{LARGE_PAGE_SIZE});
}
