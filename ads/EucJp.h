#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ads/StringList.h"

// EUC-JP to Shift_JIS by the JIS row/cell arithmetic. Deliberately not a table
// lookup: every byte pair goes through the arithmetic unvalidated, so that
// damaged input degrades byte for byte instead of failing as a whole.
namespace kolvara {

// Replaces every entry by EucToShiftJis(entry), first to last.
void EucToShiftJisLines(StringList& list);

// Converts one line. A two-byte character (lead byte 0xA1-0xFE) takes the next
// byte with it whatever it is (0x00 past the end); 0x8E before 0xA1-0xDF gives
// that half-width katakana byte alone; every other byte is copied.
std::string EucToShiftJis(std::string_view s);

// The two Shift_JIS bytes of a JIS X 0208 row/cell pair, or the empty string
// when row is outside 0x21-0x7E. The cell is not validated.
std::string JisPairToShiftJis(uint8_t row, uint8_t cell);

}  // namespace kolvara
