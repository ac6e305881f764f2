/*
 * Loads, edits and writes INI settings as ordered sections of plain entry lines. Loading runs from
 * ReadWholeFile through SetText, which fills sections_ and index_ by way of AddSection; the two
 * must change together, because index_ holds positions in sections_. Lookups find the section by
 * its folded name and then scan its lines, so the first matching entry wins. Edits stay in memory
 * until UpdateFile writes the output of GetText, and comments skipped while parsing are not
 * written back.
 */
#include "components/IniFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "common/CodePage.h"
#include "common/Error.h"
#include "common/FileWrite.h"
#include "common/IntegerText.h"
#include "common/RegularFile.h"
#include "common/StrFormat.h"

namespace kolvara {

// --- File access (POSIX). Kept here, small, so another platform swaps only this part.
namespace {

// Rename treats kMissing as empty settings and throws for kFailed and kTooLarge.
enum class LoadResult { kLoaded, kMissing, kFailed, kTooLarge };

// Fills out with the file's bytes; out is empty for every result but kLoaded.
LoadResult ReadWholeFile(const std::string& path, std::string& out) {
    out.clear();
    // A FIFO or a device would give no text, or text without end: it fails.
    // A folder is no settings file: the settings start empty.
    const std::optional<RegularFile> file = OpenRegularFile(path.c_str());
    if (!file) {
        // errno must still be the value the failed open left, so no other call may come between.
        return (errno == ENOENT || errno == ENOTDIR || errno == EISDIR) ? LoadResult::kMissing
                                                                        : LoadResult::kFailed;
    }
    const int fd = file->fd.get();
    LoadResult result = LoadResult::kLoaded;
    // A file already too large by its reported size is refused without reading a byte.
    if (file->size > kMaxIniFileSize) {
        result = LoadResult::kTooLarge;
    } else {
        out.reserve(static_cast<size_t>(file->size));
        char buffer[65536];
        // The file may grow while it is read: one byte past the limit is enough to tell.
        while (out.size() <= kMaxIniFileSize) {
            // The loop condition keeps this subtraction from wrapping. With exactly 4194304 bytes
            // read, want is 1: if that byte arrives, the size becomes 4194305 and the result is
            // kTooLarge; if the file ends, it is kLoaded.
            const size_t want = std::min(sizeof buffer, kMaxIniFileSize + 1 - out.size());
            const ssize_t n = ::read(fd, buffer, want);
            if (n < 0) {
                // A read interrupted by a signal has taken nothing, so it is simply repeated.
                if (errno == EINTR) continue;
                result = LoadResult::kFailed;
                break;
            }
            if (n == 0) break;
            out.append(buffer, static_cast<size_t>(n));
        }
        if (result == LoadResult::kLoaded && out.size() > kMaxIniFileSize) {
            result = LoadResult::kTooLarge;
        }
    }
    // Drops the part read before a failure, so that a truncated text is never parsed.
    if (result != LoadResult::kLoaded) out.clear();
    return result;
}

// --- Text rules.

std::string_view Trim(std::string_view s) {
    // Trail bytes of code page 932 are 0x40 or above, so cutting bytes up to
    // 0x20 never splits a character.
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && static_cast<unsigned char>(s[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 0x20) --end;
    return s.substr(begin, end - begin);
}

// "[" ... "]", where the "]" is a character of its own and not the second
// byte of a two-byte character (as in "ゾ", 0x83 0x5D).
bool IsSectionHeader(std::string_view line) {
    // The size test comes first because front() and back() need a non-empty view.
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
    size_t i = 0;
    while (i < line.size() - 1) {
        i += codepage::IsLeadByte(static_cast<unsigned char>(line[i])) ? 2 : 1;
    }
    // Stepping by whole characters must land exactly on the last byte. For "[ゾ" (0x5B 0x83 0x5D) i
    // goes 0, 1, 3 and passes index 2, so the 0x5D is no bracket.
    return i == line.size() - 1;
}

unsigned char FoldByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The name part of a stored entry; std::nullopt for a line without "=".
std::optional<std::string_view> EntryName(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return line.substr(0, eq);
}

}  // namespace

// --- Helpers.

namespace ini {

// Produces the keys of index_, so each lookup there must fold its name the same way. A second byte
// can look like a capital letter: "ア" is 0x83 0x41, and folding the 0x41 would make it another
// character.
std::string FoldCase(std::string_view s) {
    std::string out(s);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (codepage::IsLeadByte(c)) {
            ++i;  // the second byte belongs to the character
        } else {
            out[i] = static_cast<char>(FoldByte(c));
        }
    }
    return out;
}

// Compares by the same rule as FoldCase, but without building strings. Folding never changes the
// length, so texts of different sizes cannot match.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (codepage::IsLeadByte(ca)) {
            if (ca != cb) return false;
            // The bound covers a lead byte that ends the text with no second byte after it.
            if (i + 1 < a.size() && a[i + 1] != b[i + 1]) return false;
            ++i;
        } else if (FoldByte(ca) != FoldByte(cb)) {
            return false;
        }
    }
    return true;
}

}  // namespace ini

// --- TMemIniFile.

TMemIniFile::TMemIniFile(std::string fileName) { Rename(std::move(fileName), true); }

void TMemIniFile::Rename(std::string fileName, bool reload) {
    fileName_ = std::move(fileName);
    // Without reload only the path changes: the content in memory stays, and the next UpdateFile
    // writes it to the new path.
    if (!reload) return;
    std::string text;
    switch (ReadWholeFile(fileName_, text)) {
        case LoadResult::kFailed:
            throw Error(StrFormat("ファイル %s は開けません", fileName_.c_str()));
        case LoadResult::kTooLarge:
            throw Error(StrFormat("ファイル %s は開けません（設定ファイルは %zu バイトまでです）",
                                  fileName_.c_str(), kMaxIniFileSize));
        case LoadResult::kMissing: text.clear(); break;
        case LoadResult::kLoaded: break;
    }
    // Reached only after a load that did not throw, which is why a failure leaves the old content
    // in place.
    SetText(text);
}

void TMemIniFile::SetText(std::string_view text) {
    sections_.clear();
    index_.clear();
    // Without a NUL, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));

    constexpr size_t kNone = static_cast<size_t>(-1);
    // Holds an index, not a pointer, because sections_ may reallocate as it grows.
    size_t current = kNone;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find_first_of("\r\n", pos);
        std::string_view line;
        if (end == std::string_view::npos) {
            line = text.substr(pos);
            pos = text.size();
        } else {
            line = text.substr(pos, end - pos);
            pos = end + 1;
            // Takes CR LF as one line end; the bound matters when the CR is the last byte.
            if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
        }

        line = Trim(line);
        if (line.empty() || line.front() == ';') continue;
        if (IsSectionHeader(line)) {
            // "[ Main ]" gives the name "Main". For a repeated header AddSection returns the
            // earlier section, so the entries that follow are appended there.
            current = AddSection(Trim(line.substr(1, line.size() - 2)));
            continue;
        }
        if (current == kNone) continue;

        auto& lines = sections_[current].lines;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            lines.emplace_back(line);
        } else {
            // " Key = a=b" is stored as "Key=a=b". Because blanks around the name go here,
            // EntryName can be compared later without trimming. Duplicate names are all kept.
            const std::string_view name = Trim(line.substr(0, eq));
            const std::string_view value = Trim(line.substr(eq + 1));
            std::string entry;
            entry.reserve(name.size() + 1 + value.size());
            entry.append(name).append(1, '=').append(value);
            lines.push_back(std::move(entry));
        }
    }
}

std::string TMemIniFile::GetText() const {
    size_t size = 0;
    for (const auto& section : sections_) {
        // The 6 bytes are the two brackets, the header's CR LF and the CR LF of the empty line;
        // each entry adds 2 for its own line end.
        size += section.name.size() + 6;
        for (const auto& line : section.lines) size += line.size() + 2;
    }
    std::string out;
    out.reserve(size);
    for (const auto& section : sections_) {
        out.append("[").append(section.name).append("]\r\n");
        for (const auto& line : section.lines) out.append(line).append("\r\n");
        out.append("\r\n");
    }
    return out;
}

void TMemIniFile::UpdateFile() const {
    WriteFileReplacing(fileName_, GetText(), FileWriteMode::Settings());
}

// The pointer leads into sections_ and holds only until a section is added or the content is
// replaced.
const TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) const {
    const auto it = index_.find(ini::FoldCase(name));
    return it == index_.end() ? nullptr : &sections_[it->second];
}

size_t TMemIniFile::AddSection(std::string_view name) {
    // A section met again continues the first one of that name.
    const auto [it, added] = index_.try_emplace(ini::FoldCase(name), sections_.size());
    // try_emplace stores the current size, which is the index the new section gets from this
    // push_back. When the folded name is known nothing is stored, and the first spelling stays:
    // "[main]" after "[Main]" continues "Main".
    if (added) sections_.push_back(Section{std::string(name), {}});
    return it->second;
}

// The view points into the stored entry, so it must not be kept across a write, a deletion or a
// reload.
std::optional<std::string_view> TMemIniFile::FindValue(std::string_view section,
                                                       std::string_view ident) const {
    const Section* s = FindSection(section);
    if (s == nullptr) return std::nullopt;
    for (const auto& line : s->lines) {
        const auto name = EntryName(line);
        if (name && ini::SameText(*name, ident)) {
            // The extra 1 skips the "=". "Key=" thus gives an empty value, not std::nullopt, and
            // ReadString then returns the empty text instead of def.
            return std::string_view(line).substr(name->size() + 1);
        }
    }
    return std::nullopt;
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view ident,
                                    std::string_view def) const {
    return std::string(FindValue(section, ident).value_or(def));
}

bool TMemIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) const {
    const auto value = FindValue(section, ident);
    if (!value) return def;
    const auto number = ParseInt32(*value);
    return number ? *number != 0 : def;
}

void TMemIniFile::WriteString(std::string_view section, std::string_view ident,
                              std::string_view value) {
    std::string entry;
    entry.reserve(ident.size() + 1 + value.size());
    entry.append(ident).append(1, '=').append(value);
    // AddSection may reallocate sections_, so the reference is taken only from its result.
    auto& lines = sections_[AddSection(section)].lines;
    for (auto& line : lines) {
        const auto name = EntryName(line);
        if (name && ini::SameText(*name, ident)) {
            // Only the first match is replaced, the same one FindValue reads. The whole entry is
            // rewritten, so the key takes on the spelling of ident.
            line = std::move(entry);
            return;
        }
    }
    lines.push_back(std::move(entry));
}

void TMemIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view ident) {
    const auto it = index_.find(ini::FoldCase(section));
    // Looks the section up without AddSection, so deleting from an unknown section does not create
    // it.
    if (it == index_.end()) return;
    // Every entry of the name goes, so that a duplicate cannot show through afterwards.
    std::erase_if(sections_[it->second].lines, [&](const std::string& line) {
        const auto name = EntryName(line);
        return name && ini::SameText(*name, ident);
    });
}

// --- TSettingsFile.

void TSettingsFile::WriteFlagOrDelete(std::string_view section, std::string_view ident, bool value,
                                      bool deleteIfFalse) {
    // Once the key is removed, ReadBool returns the def its caller passes, so deleting stands for
    // false only where that def is false.
    if (!deleteIfFalse || value) {
        WriteBool(section, ident, value);
    } else {
        DeleteKey(section, ident);
    }
}

}  // namespace kolvara
