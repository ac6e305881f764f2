#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/ByteSink.h"
#include "result/FormattedText.h"
#include "result/RichEditDocument.h"

namespace kolvara {

// The program's own clipboard form of a piece of a result document: its bytes
// and the colours of every position, so that pasting it into a result view
// brings back exactly what was copied. Little-endian:
//   "KVRT", version 1 (one byte), three zero bytes;
//   the text's length (32 bits) and the text (code page 932, stored form);
//   the number of runs (32 bits), then each run of equal colours: its length
//   (32 bits), its auto bits (one byte: 1 text, 2 background), its text colour
//   and its background colour (32 bits each).

// The positions from start up to end in that form, written into storage of its
// exact length.
void EncodeRichTextClip(const RichEditDocument& document, int32_t start, int32_t end,
                        const ByteStorage& storage);
std::string EncodeRichTextClip(const RichEditDocument& document, int32_t start, int32_t end);

// The piece back; nothing when the bytes are not a whole, well-formed clip
// (they may come from any program).
std::optional<FormattedText> DecodeRichTextClip(std::string_view clip);

}  // namespace kolvara
