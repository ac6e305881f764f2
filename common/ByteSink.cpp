#include "common/ByteSink.h"

#include <stdexcept>

namespace kolvara {

void ByteSink::Flush() {
    if (!consumer_ || next_ == begin_) return;
    const std::string_view filled(begin_, static_cast<size_t>(next_ - begin_));
    handed_ += filled.size();
    next_ = begin_;
    consumer_(filled);
}

void ByteSink::Spill(const char* bytes, size_t n) {
    if (!consumer_) throw std::length_error("ByteSink: buffer too small");
    Flush();
    if (n >= static_cast<size_t>(end_ - begin_)) {
        // Larger than the whole buffer: no point in copying it first.
        handed_ += n;
        consumer_(std::string_view(bytes, n));
        return;
    }
    std::memcpy(next_, bytes, n);
    next_ += n;
}

}  // namespace kolvara
