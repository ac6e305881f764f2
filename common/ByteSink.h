#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

namespace kolvara {

// Storage for bytes of a known length: called once with the length, returns
// where to write them. Lets a caller have a large text built in the container
// it will keep, with no copy.
using ByteStorage = std::function<char*(size_t length)>;

// Collects bytes in a caller's buffer and hands the buffer's contents on, in
// order, whenever it is full and when flushed. Writers of large outputs write
// small pieces into it, so that the output needs no buffer of its own size.
// Without a consumer the buffer is the final destination and must be large
// enough: writing past its end throws std::length_error.
class ByteSink {
  public:
    using Consumer = std::function<void(std::string_view)>;

    ByteSink(char* buffer, size_t size, Consumer consumer = {})
        : begin_(buffer), next_(buffer), end_(buffer + size), consumer_(std::move(consumer)) {}
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    void Write(const char* bytes, size_t n) {
        if (n <= static_cast<size_t>(end_ - next_)) {
            std::memcpy(next_, bytes, n);
            next_ += n;
        } else {
            Spill(bytes, n);
        }
    }
    void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }

    // Hands on what the buffer holds (nothing without a consumer).
    void Flush();
    // Bytes written so far, handed on or not.
    uint64_t Count() const { return handed_ + static_cast<uint64_t>(next_ - begin_); }

  private:
    void Spill(const char* bytes, size_t n);

    char* begin_;
    char* next_;
    char* end_;
    uint64_t handed_ = 0;
    Consumer consumer_;
};

}  // namespace kolvara
