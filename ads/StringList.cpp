/*
 * Splits raw text into line entries and joins them again with uniform CR LF endings, so a round
 * trip normalizes mixed line breaks.
 */
#include "ads/StringList.h"

namespace kolvara {

StringList StringListFromText(std::string_view text) {
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    StringList list;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        list.emplace_back(text.substr(start, end - start));
        // Taking an optional CR, then an optional LF, consumes CR LF as one break, while "a\n\nb"
        // still yields an empty middle entry.
        if (end < text.size() && text[end] == '\r') ++end;
        if (end < text.size() && text[end] == '\n') ++end;
        start = end;
    }
    return list;
}

std::string StringListText(const StringList& list) {
    size_t size = 0;
    for (const std::string& entry : list) size += entry.size() + 2;
    std::string text;
    text.reserve(size);
    for (const std::string& entry : list) {
        text += entry;
        text += "\r\n";
    }
    return text;
}

}  // namespace kolvara
