#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Code page 932 (Shift_JIS as Windows extends it) to and from UTF-16 and UTF-8.
// The mapping is iconv's "CP932". Decoding is lossy like the platform's
// MultiByteToWideChar: a byte sequence that is no CP932 character becomes U+30FB.
// Encoding is strict: a character that CP932 cannot hold gives std::nullopt.
namespace kolvara::codepage {

inline constexpr char16_t kUndecodable = u'\u30FB';

// True for the first byte of a two-byte character (0x81-0x9F, 0xE0-0xFC).
constexpr bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

std::u16string Cp932ToUtf16(std::string_view cp932);
std::string Cp932ToUtf8(std::string_view cp932);
// Appends the UTF-8 form of cp932 to out (no intermediate string).
void AppendCp932AsUtf8(std::string& out, std::string_view cp932);

std::optional<std::string> Utf16ToCp932(std::u16string_view utf16);
std::optional<std::string> Utf8ToCp932(std::string_view utf8);

// The number of UTF-16 code units that cp932 decodes to: one per character,
// single- or double-byte, so a CR LF line break counts two.
int64_t Utf16LengthOfCp932(std::string_view cp932);

// Converts between two encodings that iconv knows, strictly. std::nullopt when
// the input holds a sequence the target cannot represent or that is invalid.
std::optional<std::string> IconvConvert(const char* from, const char* to, std::string_view in);

}  // namespace kolvara::codepage
