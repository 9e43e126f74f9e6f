#include "kyrgx/PixelMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace kyrgx {

namespace {

size_t round_up(size_t bytes, size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

// AddressSanitizer guards heap blocks only: its builds keep every image on
// the heap, so a write past an image's end is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapOnly = true;
#else
constexpr bool kHeapOnly = false;
#endif

} // namespace

bool PixelMemory::hugePagesAdvised()
{
    return !kHeapOnly;
}

PixelMemory::PixelMemory(size_t bytes) : size_(bytes)
{
    if (bytes == 0)
        return;
    if (bytes < kHugePage || kHeapOnly) {
        // calloc hands out zeroed memory without touching pages it takes
        // fresh from the system.
        data_ = static_cast<uint8_t*>(std::calloc(bytes, 1));
        if (!data_)
            throw std::bad_alloc();
        return;
    }
    // Whole huge pages from a huge-page boundary: map one page more than
    // needed and give back the ends. Fresh anonymous pages read as zero. A
    // buffer so takes up to a huge page more than it needs; leaving its last
    // part in ordinary pages instead cost a conversion into a 1080p image
    // most of the gain.
    if (bytes > SIZE_MAX - 2 * kHugePage)
        throw std::bad_alloc();
    const size_t length = round_up(bytes, kHugePage);
    const size_t reserve = length + kHugePage;
    void* p = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = round_up(start, kHugePage);
    if (aligned > start)
        munmap(p, aligned - start);
    const size_t tail = start + reserve - (aligned + length);
    if (tail > 0)
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    data_ = reinterpret_cast<uint8_t*>(aligned);
    mapped_ = length;
    // Only advice: where the system has no transparent huge pages, or none
    // free, the buffer works in ordinary pages.
    madvise(data_, mapped_, MADV_HUGEPAGE);
}

PixelMemory::PixelMemory(const PixelMemory& other) : PixelMemory(other.size_)
{
    if (size_ > 0)
        std::memcpy(data_, other.data_, size_);
}

PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0))
{
}

PixelMemory& PixelMemory::operator=(const PixelMemory& other)
{
    if (this != &other) {
        PixelMemory copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

PixelMemory::~PixelMemory()
{
    release();
}

void PixelMemory::release() noexcept
{
    if (mapped_ > 0)
        munmap(data_, mapped_);
    else
        std::free(data_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

} // namespace kyrgx
