/*
 * Turns stored text into Unicode characters while recording how many stored units each one took. A
 * character set number picks a code page name, and that name is the key to process-wide caches of
 * iconv handles and of tables for single-byte pages. Single-byte text is looked up in such a
 * table, while double-byte text is cut into characters by lead byte and converted one at a time.
 * UTF-16 text takes a separate path without iconv. One mutex guards both caches and the use of the
 * handles.
 */
#include "decoder/metafile/TextCodec.h"

#include <errno.h>
#include <iconv.h>

#include <array>
#include <map>
#include <mutex>

namespace kolvara::metafile {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

bool IsDoubleByteSet(uint8_t charset) {
    return charset == 128 || charset == 129 || charset == 130 || charset == 134 || charset == 136;
}

bool IsLeadByte(uint8_t charset, unsigned char b) {
    // Bytes 0xA1 to 0xDF are one-byte characters in this set, so 0xB1 must not swallow the byte
    // after it.
    if (charset == 128) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return b >= 0x81 && b <= 0xFE;
}

// One open conversion a code page, kept for the process: opening one loads
// iconv's module for it, which need not happen again for every text record.
class Converters {
  public:
    // Converts one character's bytes; U+FFFD when they are no character.
    QString Convert(const char* codePage, const unsigned char* bytes, size_t length) {
        // Held through the conversion as well as the lookup, because an iconv handle carries state
        // and cannot serve two calls at once.
        const std::lock_guard<std::mutex> lock(mutex_);
        auto [it, added] = open_.try_emplace(codePage, reinterpret_cast<iconv_t>(-1));
        // A failed open stays in the map as -1, so the page is not tried again and its characters
        // become U+FFFD.
        if (added) it->second = iconv_open("UTF-16LE", codePage);
        if (it->second == reinterpret_cast<iconv_t>(-1)) return QString(QChar(kReplacement));
        // Puts the handle back in its initial state, which an earlier failed input may have
        // disturbed.
        iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        char16_t out[8];
        char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
        size_t inLeft = length;
        char* outPtr = reinterpret_cast<char*>(out);
        size_t outLeft = sizeof out;
        if (iconv(it->second, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
            inLeft != 0)
            return QString(QChar(kReplacement));
        const size_t units = (sizeof out - outLeft) / 2;
        if (units == 0) return QString(QChar(kReplacement));
        return QString::fromUtf16(out, static_cast<qsizetype>(units));
    }

    // The 128 upper characters of a single-byte code page.
    const std::array<char16_t, 128>& Upper(const char* codePage) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto it = upper_.find(codePage);
            if (it != upper_.end()) return it->second;
        }
        // Built with the mutex released, because Convert takes it and std::mutex is not recursive.
        std::array<char16_t, 128> table{};
        for (int b = 0x80; b <= 0xFF; ++b) {
            const unsigned char byte = static_cast<unsigned char>(b);
            const QString c = Convert(codePage, &byte, 1);
            table[b - 0x80] = c.size() == 1 ? c.at(0).unicode() : kReplacement;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        // If another thread stored the table meanwhile, that one is kept. The reference stays
        // valid because map nodes do not move and nothing erases them.
        return upper_.try_emplace(codePage, table).first->second;
    }

  private:
    std::mutex mutex_;
    std::map<std::string, iconv_t> open_;
    std::map<std::string, std::array<char16_t, 128>> upper_;
};

Converters& Shared() {
    static Converters* converters = new Converters;  // lives as long as the process
    return *converters;
}

}  // namespace

const char* CharsetCodePage(uint8_t charset) {
    switch (charset) {
        case 2:  // SYMBOL_CHARSET
            return nullptr;
        case 77: return "MACINTOSH";
        case 128: return "CP932";
        case 129: return "CP949";
        case 130: return "JOHAB";
        case 134: return "GBK";
        case 136: return "BIG5";
        case 161: return "CP1253";
        case 162: return "CP1254";
        case 163: return "CP1258";
        case 177: return "CP1255";
        case 178: return "CP1256";
        case 186: return "CP1257";
        case 204: return "CP1251";
        case 222: return "CP874";
        case 238: return "CP1250";
        case 255: return "CP437";
        default:  // ANSI_CHARSET, DEFAULT_CHARSET and the unknown
            return "CP1252";
    }
}

void PrepareCodePages() {
    // An int counter, since a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int charset = 0; charset <= 255; ++charset)
        if (const char* codePage = CharsetCodePage(static_cast<uint8_t>(charset))) {
            const unsigned char space = ' ';
            // Converting a space makes Convert open and cache the handle; sets that share a page
            // find it already there.
            Shared().Convert(codePage, &space, 1);
        }
}

std::vector<TextChar> DecodeCharsetText(Bytes bytes, uint8_t charset) {
    std::vector<TextChar> out;
    out.reserve(bytes.size());
    const char* codePage = CharsetCodePage(charset);
    if (!codePage) {
        for (size_t i = 0; i < bytes.size(); ++i)
            out.push_back({QString(QChar(static_cast<char16_t>(bytes.U8(i)))), 1});
        return out;
    }
    if (!IsDoubleByteSet(charset)) {
        const std::array<char16_t, 128>& upper = Shared().Upper(codePage);
        for (size_t i = 0; i < bytes.size(); ++i) {
            const unsigned char b = bytes.U8(i);
            out.push_back({QString(QChar(b < 0x80 ? char16_t{b} : upper[b - 0x80])), 1});
        }
        return out;
    }
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char b = bytes.U8(i);
        if (b < 0x80) {
            out.push_back({QString(QChar(char16_t{b})), 1});
            ++i;
            continue;
        }
        // In set 128, bytes 0x82 0xA0 are one character of two units and 0xB1 is one of a single
        // unit. A lead byte at the very end goes alone and comes out as U+FFFD, so the units still
        // sum to bytes.size().
        const size_t length = IsLeadByte(charset, b) && i + 1 < bytes.size() ? 2 : 1;
        out.push_back(
            {Shared().Convert(codePage, bytes.data() + i, length), static_cast<int>(length)});
        i += length;
    }
    return out;
}

std::vector<TextChar> DecodeUtf16Text(Bytes bytes, size_t units) {
    std::vector<TextChar> out;
    // An odd last byte is dropped: 5 bytes with units 4 give 2.
    units = std::min(units, bytes.size() / 2);
    out.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        const char16_t u = bytes.U16(2 * i);
        if (QChar::isHighSurrogate(u) && i + 1 < units &&
            QChar::isLowSurrogate(bytes.U16(2 * i + 2))) {
            const char16_t pair[2] = {u, bytes.U16(2 * i + 2)};
            out.push_back({QString::fromUtf16(pair, 2), 2});
            // Steps over the low half: 0xD83D 0xDE00 is the single character U+1F600.
            ++i;
        } else {
            // Half a surrogate pair is no character, so it becomes U+FFFD and still counts its one
            // unit.
            out.push_back({QString(QChar(QChar::isSurrogate(u) ? kReplacement : u)), 1});
        }
    }
    return out;
}

}  // namespace kolvara::metafile
