/*
 * Cuts single fields out of delimited text and shuffles string lists. The shuffle overloads form a
 * chain: the clock seeds a generator, the generator becomes a draw function, and the last overload
 * does the swapping.
 */
#include "ads/AdList.h"

#include <chrono>
#include <cstdint>
#include <utility>

namespace kolvara {

std::string ExtractField(char delimiter, std::string_view text, int n, bool trim) {
    if (n <= 0) return {};
    // Signed positions: an empty field leaves first one past last.
    int64_t first = 0;
    int64_t last = static_cast<int64_t>(text.size()) - 1;
    int64_t count = 0;
    for (int64_t i = 0; i < static_cast<int64_t>(text.size()); ++i) {
        if (text[i] != delimiter) continue;
        ++count;
        // With a tab delimiter, "a\t\tb" and n = 2, the tab at 1 sets first to 2 and the tab at 2
        // sets last to 1, so the field is empty. For n = 1, first stays 0.
        if (count == n) last = i - 1;
        if (count == n - 1) first = i + 1;
    }
    if (count < n - 1 || first > last) return {};
    std::string_view field = text.substr(first, last - first + 1);
    if (trim) {
        while (!field.empty() && static_cast<unsigned char>(field.front()) <= 0x20) {
            field.remove_prefix(1);
        }
        while (!field.empty() && static_cast<unsigned char>(field.back()) <= 0x20) {
            field.remove_suffix(1);
        }
    }
    return std::string(field);
}

void ShuffleStrings(StringList& list) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
    const auto msOfDay = static_cast<uint32_t>(sinceEpoch.count() % (24LL * 60 * 60 * 1000));
    std::mt19937 generator(msOfDay);
    ShuffleStrings(list, generator);
}

void ShuffleStrings(StringList& list, std::mt19937& generator) {
    ShuffleStrings(list, [&generator](size_t c) {
        return std::uniform_int_distribution<size_t>(0, c - 1)(generator);
    });
}

void ShuffleStrings(StringList& list, const std::function<size_t(size_t)>& draw) {
    const size_t c = list.size();
    // An empty list has no valid index to draw, and c - 1 would wrap around.
    if (c == 0) return;
    // Three entries get 7 swaps from 14 draws; i may equal j.
    for (size_t k = 0; k < 2 * c + 1; ++k) {
        const size_t i = draw(c);
        const size_t j = draw(c);
        std::swap(list.at(i), list.at(j));
    }
}

}  // namespace kolvara
