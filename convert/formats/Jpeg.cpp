#include "convert/formats/Jpeg.h"

#include <algorithm>
#include <cstring>

#include "convert/formats/HeaderBytes.h"

namespace kolvara {

bool IsJpegSignature(std::string_view head) {
    return formats::StartsWith(head, std::string_view("\xff\xd8\xff", 3));
}

int JpegScanCount(std::string_view bytes, int stopAfter) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() < 2 || byte(0) != 0xFF || byte(1) != 0xD8) return 0;
    int scans = 0;
    size_t at = 2;
    while (at < bytes.size() && scans <= stopAfter) {
        if (byte(at) != 0xFF) {
            ++at;  // garbage between segments: decoders skip it too
            continue;
        }
        while (at < bytes.size() && byte(at) == 0xFF) ++at;  // fill bytes
        if (at >= bytes.size()) break;
        const unsigned char marker = byte(at++);
        if (marker == 0xD9) break;                                           // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (bytes.size() - at < 2) break;
        const size_t length = size_t{byte(at)} << 8 | byte(at + 1);
        if (length < 2) break;
        at += std::min(length, bytes.size() - at);
        if (marker != 0xDA) continue;
        ++scans;
        // Entropy-coded data up to the next marker: 0xFF is followed by a
        // stuffed zero or a restart marker inside it.
        while (at + 1 < bytes.size()) {
            const void* ff = std::memchr(bytes.data() + at, 0xFF, bytes.size() - at - 1);
            if (!ff) {
                at = bytes.size();
                break;
            }
            at = static_cast<size_t>(static_cast<const char*>(ff) - bytes.data());
            const unsigned char next = byte(at + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                at += next == 0xFF ? 1 : 2;
                continue;
            }
            break;
        }
    }
    return scans;
}

}  // namespace kolvara
