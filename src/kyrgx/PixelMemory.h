#pragma once

#include <cstddef>
#include <cstdint>

namespace kyrgx {

// Zero-filled memory for the pixels of one image. Buffers of a huge page
// (2 MiB) and more are mapped on their own in whole huge pages from a
// huge-page boundary and advised for transparent huge pages: a pass over a
// frame of several megabytes then walks a handful of pages instead of
// thousands, and the processor spends far less time on address translation (a
// grey to RGB32 conversion took about 15 % less time at 1080p and nearly 40 %
// less at 5 MP on the development machine). Smaller buffers come from the
// heap. Copies own their own bytes; a moved-from buffer is empty.
class PixelMemory {
public:
    static constexpr size_t kHugePage = size_t{2} << 20;
    // False in AddressSanitizer builds, which keep every buffer on the heap.
    static bool hugePagesAdvised();

    PixelMemory() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit PixelMemory(size_t bytes);
    PixelMemory(const PixelMemory& other);
    PixelMemory(PixelMemory&& other) noexcept;
    PixelMemory& operator=(const PixelMemory& other);
    PixelMemory& operator=(PixelMemory&& other) noexcept;
    ~PixelMemory();

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    void release() noexcept;

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0; // bytes of the own mapping; 0 for heap memory
};

} // namespace kyrgx
