/*
 * Maps and unmaps whole blocks of anonymous memory and trims the C allocator's free pages on
 * request.
 */
#include "platform/page_memory.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <new>

namespace reelvane::platform {

PageMemory::PageMemory(std::size_t size) {
    if (size == 0) return;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(p);
    size_ = size;
}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept {
    if (this != &other) {
        // Takes the old mapping along and unmaps it at the end of this block, once the new one is
        // in place.
        PageMemory old(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

PageMemory::~PageMemory() {
    if (data_) ::munmap(data_, size_);
}

void release_free_heap_pages() { (void)::malloc_trim(0); }

}  // namespace reelvane::platform
