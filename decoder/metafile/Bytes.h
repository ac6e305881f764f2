#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/LittleEndian.h"

// A read-only view of bytes whose every read is checked against its length:
// a read outside gives zero (and Has() says beforehand whether it fits), so a
// record's fields can be read without trusting any count or offset in it.
namespace kolvara::metafile {

class Bytes {
  public:
    Bytes() = default;
    Bytes(const unsigned char* data, size_t size) : data_(data), size_(size) {}
    Bytes(const char* data, size_t size)
        : data_(reinterpret_cast<const unsigned char*>(data)), size_(size) {}

    size_t size() const { return size_; }
    const unsigned char* data() const { return data_; }
    bool empty() const { return size_ == 0; }

    // True when length bytes from offset lie inside, without overflow.
    bool Has(uint64_t offset, uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    // The bytes from offset on, length of them; empty when they do not fit.
    Bytes Sub(uint64_t offset, uint64_t length) const {
        if (!Has(offset, length)) return {};
        return {data_ + offset, static_cast<size_t>(length)};
    }
    Bytes From(uint64_t offset) const {
        if (offset > size_) return {};
        return {data_ + offset, size_ - static_cast<size_t>(offset)};
    }

    uint8_t U8(uint64_t at) const { return Has(at, 1) ? data_[at] : 0; }
    uint16_t U16(uint64_t at) const { return Has(at, 2) ? le::U16(data_ + at) : 0; }
    int16_t I16(uint64_t at) const { return static_cast<int16_t>(U16(at)); }
    uint32_t U32(uint64_t at) const { return Has(at, 4) ? le::U32(data_ + at) : 0; }
    int32_t I32(uint64_t at) const { return static_cast<int32_t>(U32(at)); }
    float F32(uint64_t at) const {
        const uint32_t bits = U32(at);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

  private:
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace kolvara::metafile
