#pragma once

#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "ads/StringList.h"

namespace kolvara {

// The n-th field (from 1) of text split at delimiter; empty for n <= 0, for a
// missing field and for an empty one. With trim, bytes of 0x20 or below are
// removed from both ends of the field.
std::string ExtractField(char delimiter, std::string_view text, int n, bool trim);

// Reorders the list by 2c + 1 random transpositions (c entries), with a
// std::mt19937 reseeded at every call from the time of day in UTC milliseconds.
void ShuffleStrings(StringList& list);

// The same with a caller's generator.
void ShuffleStrings(StringList& list, std::mt19937& generator);

// The same with a caller's draw: draw(c) returns an index from 0 to c - 1.
// Each transposition draws i, then j.
void ShuffleStrings(StringList& list, const std::function<size_t(size_t)>& draw);

}  // namespace kolvara
