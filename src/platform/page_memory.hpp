#pragma once
// Anonymous memory pages of the process's own, outside the C allocator.
//
// Large buffers that live long and are let go in any order (the replay
// ring's blocks) would otherwise come from the allocator's heap once its
// threshold for separate mappings has grown past their size: freed in the
// middle of the heap they stay resident, and the process grows beyond the
// bytes it really holds. A mapping of its own goes back to the system when
// it is dropped.

#include <cstddef>
#include <cstdint>
#include <utility>

namespace reelvane::platform {

class PageMemory {
public:
    PageMemory() = default;
    // Maps `size` bytes, readable and writable; throws std::bad_alloc when
    // the system has none to give, as the allocator would.
    explicit PageMemory(std::size_t size);
    PageMemory(PageMemory&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    PageMemory& operator=(PageMemory&& other) noexcept;
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;
    ~PageMemory();

    std::uint8_t* get() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Hands the pages the C allocator holds free back to the system. What a
// torn-down part of the program freed in the middle of the allocator's heaps
// stays resident otherwise, until later allocations happen to reuse it.
void release_free_heap_pages();

}  // namespace reelvane::platform
