// Memory for large arrays that are filled once and then read all over: from a large page's
// start, its large pages asked of the system where it has them (the last one too when the
// array fills half of it). Each new page then costs one fault for a large page's worth of
// bytes instead of one for every small page, and reads in any order miss the processor's
// translation cache seldom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Bytes from a large page's start when there are at least half a large page's worth of them.
void* allocate_large(size_t bytes);
// Gives back what allocate_large(bytes) gave.
void release_large(void* data, size_t bytes);

template <class T>
struct LargePageAllocator {
    using value_type = T;

    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) {}

    T* allocate(size_t count) {
        if (count > (size_t)-1 / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocate_large(count * sizeof(T)));
    }
    void deallocate(T* data, size_t count) { release_large(data, count * sizeof(T)); }

    template <class U>
    bool operator==(const LargePageAllocator<U>&) const {
        return true;
    }
};

template <class T>
using LargeArray = std::vector<T, LargePageAllocator<T>>;

// The same for bytes that are all written before any is read: made without being zeroed
// first, so that the lanes that fill them are the first to touch their pages.
struct UnzeroedByteAllocator : LargePageAllocator<uint8_t> {
    template <class U>
    struct rebind {
        using other = std::conditional_t<std::is_same_v<U, uint8_t>, UnzeroedByteAllocator, LargePageAllocator<U>>;
    };
    void construct(uint8_t* byte) noexcept { ::new (static_cast<void*>(byte)) uint8_t; }
    void construct(uint8_t* byte, uint8_t value) noexcept { *byte = value; }
    bool operator==(const UnzeroedByteAllocator&) const { return true; }
};

using UnzeroedBytes = std::vector<uint8_t, UnzeroedByteAllocator>;

// The same for arrays of plain values that are always written before they are read, as the
// result of a sort: made larger without being filled first, so that whoever writes them (on
// lanes, side by side) is the first to touch their pages.
template <class T>
struct UnfilledAllocator : LargePageAllocator<T> {
    static_assert(std::is_trivially_copyable_v<T>);
    UnfilledAllocator() = default;
    template <class U>
    UnfilledAllocator(const UnfilledAllocator<U>&) {}
    template <class U>
    struct rebind {
        using other = UnfilledAllocator<U>;
    };
    void construct(T*) noexcept {}
    template <class... Args>
    void construct(T* item, Args&&... args) {
        ::new (static_cast<void*>(item)) T(std::forward<Args>(args)...);
    }
    bool operator==(const UnfilledAllocator&) const { return true; }
};

template <class T>
using UnfilledArray = std::vector<T, UnfilledAllocator<T>>;
