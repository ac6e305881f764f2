#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "decoder/metafile/Bytes.h"

// Text of 16-bit metafiles and of EMR_EXTTEXTOUTA is stored in the code page
// of its font's character set; this turns it into Unicode through iconv.
namespace kolvara::metafile {

// One character of decoded text and how many stored units (bytes, or UTF-16
// units) it took, so that a per-unit advance array can be summed per character.
struct TextChar {
    QString text;
    int units = 1;
};

// Decodes bytes in the code page of a LOGFONT character set (ANSI_CHARSET,
// SHIFTJIS_CHARSET, GB2312_CHARSET, ...). Bytes that the code page does not
// map become U+FFFD.
std::vector<TextChar> DecodeCharsetText(Bytes bytes, uint8_t charset);

// UTF-16LE text as EMR_EXTTEXTOUTW stores it; a surrogate pair is one
// character of two units.
std::vector<TextChar> DecodeUtf16Text(Bytes bytes, size_t units);

// The iconv name of a character set's code page; nullptr for the symbol set,
// whose bytes are taken as they are.
const char* CharsetCodePage(uint8_t charset);

// Opens the conversion of every code page now, which loads iconv's modules:
// inside the decoder's sandbox no library can be loaded any more.
void PrepareCodePages();

}  // namespace kolvara::metafile
