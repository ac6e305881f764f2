/*
 * Converts text between CP932 and Unicode. Decoding reads a table that iconv fills on first use;
 * bytes below 0x80 bypass it. The UTF-16 and UTF-8 decoders share one loop that hands each unit to
 * a sink, and the length count steps by the same lead-byte rule without decoding. Encoding opens
 * an iconv handle for each call and gives up as a whole on the first error other than a full
 * buffer.
 */
#include "common/CodePage.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "common/LittleEndian.h"

namespace kolvara::codepage {
namespace {

// Owns one iconv descriptor. A failed open leaves the value -1, so callers test ok() before
// converting, and the destructor skips it.
struct IconvHandle {
    iconv_t cd;
    IconvHandle(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// Decoding table built once from iconv: single bytes and every lead/trail pair.
class DecodeTable {
  public:
    // If iconv cannot open the conversion, every entry stays kUndecodable, and only bytes below
    // 0x80, which Decode handles itself, still come out right.
    DecodeTable() {
        single_.fill(kUndecodable);
        pairs_.assign(size_t{256} * 256, kUndecodable);
        IconvHandle h("UTF-16LE", "CP932");
        if (!h.ok()) return;
        for (int b = 0; b < 256; ++b) {
            if (IsLeadByte(static_cast<unsigned char>(b))) continue;
            const char in[1] = {static_cast<char>(b)};
            single_[b] = DecodeOne(h, in, 1);
        }
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
            for (int trail = 0; trail < 256; ++trail) {
                const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                pairs_[lead * 256 + trail] = DecodeOne(h, in, 2);
            }
        }
    }
    char16_t Single(unsigned char b) const { return single_[b]; }
    char16_t Pair(unsigned char lead, unsigned char trail) const {
        return pairs_[lead * 256 + trail];
    }

  private:
    // Gives a unit only when the whole input becomes exactly two output bytes, so a sequence that
    // iconv turns into two units counts as undecodable.
    static char16_t DecodeOne(IconvHandle& h, const char* bytes, size_t n) {
        // Clears any state that an earlier, perhaps failed, conversion left in the shared handle.
        iconv(h.cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes);
        size_t inLeft = n;
        unsigned char out[8];
        char* outPtr = reinterpret_cast<char*>(out);
        size_t outLeft = sizeof out;
        if (iconv(h.cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
            inLeft != 0 || sizeof out - outLeft != 2) {
            return kUndecodable;
        }
        return static_cast<char16_t>(le::U16(out));
    }

    std::array<char16_t, 256> single_{};
    std::vector<char16_t> pairs_;
};

const DecodeTable& Table() {
    // Built by the first caller; the language makes other threads wait for it, and afterwards it
    // is only read.
    static const DecodeTable table;
    return table;
}

template <typename Sink>
void Decode(std::string_view cp932, Sink&& sink) {
    const DecodeTable& t = Table();
    const auto* p = reinterpret_cast<const unsigned char*>(cp932.data());
    const size_t n = cp932.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            sink(static_cast<char16_t>(b));
        } else if (IsLeadByte(b) && i + 1 < n) {
            // A pair without a character still uses up both bytes and gives one U+30FB, so the
            // number of units depends on the lead bytes alone.
            sink(t.Pair(b, p[i + 1]));
            ++i;
        } else if (IsLeadByte(b)) {
            sink(kUndecodable);  // a lead byte cut off at the end
        } else {
            sink(t.Single(b));
        }
    }
}

// Three bytes are enough: DecodeOne keeps single units only, so no surrogate pairs arrive. U+30FB
// becomes E3 83 BB.
void AppendUtf8(std::string& out, char16_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::u16string Cp932ToUtf16(std::string_view cp932) {
    std::u16string out;
    out.reserve(cp932.size());
    Decode(cp932, [&](char16_t c) { out.push_back(c); });
    return out;
}

void AppendCp932AsUtf8(std::string& out, std::string_view cp932) {
    // ASCII runs are copied as they stand; only the rest goes through the table.
    const auto* p = reinterpret_cast<const unsigned char*>(cp932.data());
    size_t i = 0;
    const size_t n = cp932.size();
    while (i < n) {
        size_t j = i;
        while (j < n && p[j] < 0x80) ++j;
        out.append(cp932.data() + i, j - i);
        if (j == n) break;
        // Takes the trail byte along with its lead, since it may itself be below 0x80: in 0x95
        // 0x5C the 0x5C would otherwise be copied as a backslash.
        size_t k = j + (IsLeadByte(p[j]) && j + 1 < n ? 2 : 1);
        Decode(cp932.substr(j, k - j), [&](char16_t c) { AppendUtf8(out, c); });
        i = k;
    }
}

std::string Cp932ToUtf8(std::string_view cp932) {
    std::string out;
    out.reserve(cp932.size() * 3 / 2);
    AppendCp932AsUtf8(out, cp932);
    return out;
}

int64_t Utf16LengthOfCp932(std::string_view cp932) {
    const auto* p = reinterpret_cast<const unsigned char*>(cp932.data());
    const size_t n = cp932.size();
    int64_t count = 0;
    // Must step as Decode does: 0x41 0x82 0xA0 0x82 counts three, the cut-off lead byte at the end
    // being one.
    for (size_t i = 0; i < n; ++i, ++count) {
        if (IsLeadByte(p[i]) && i + 1 < n) ++i;
    }
    return count;
}

std::optional<std::string> IconvConvert(const char* from, const char* to, std::string_view input) {
    IconvHandle h(to, from);
    if (!h.ok()) return std::nullopt;
    std::string out;
    // The 16 keeps the buffer above zero for empty input, so doubling it always enlarges it.
    out.resize(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    size_t used = 0;
    while (true) {
        // Taken afresh each round, because resize may move the buffer.
        char* outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        const size_t r = iconv(h.cd, inLeft ? &in : nullptr, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft;
        if (r != static_cast<size_t>(-1)) {
            if (inLeft == 0) break;
            continue;
        }
        // iconv has already moved in and inLeft past what it converted, so the next round goes on
        // from there, writing after the bytes counted in used.
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        return std::nullopt;  // EILSEQ or EINVAL: invalid or unrepresentable input
    }
    out.resize(used);
    return out;
}

std::optional<std::string> Utf16ToCp932(std::u16string_view utf16) {
    return IconvConvert("UTF-16LE", "CP932",
                        std::string_view(reinterpret_cast<const char*>(utf16.data()),
                                         utf16.size() * sizeof(char16_t)));
}

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
    return IconvConvert("UTF-8", "CP932", utf8);
}

}  // namespace kolvara::codepage
