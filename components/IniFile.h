#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kolvara {

// The largest settings file that is read. The program's own takes 22 bytes;
// the limit keeps a wrong file (a disk image, a log) out of memory.
inline constexpr size_t kMaxIniFileSize = size_t{4} << 20;

// An INI file held in memory and bound to a path. Contents are code page 932
// byte strings; the path is in the platform's own encoding.
//
// Reading: the text is split at CR LF, lone CR and lone LF (a NUL byte ends it),
// each line is trimmed of bytes up to 0x20, blank lines and ";" comments are
// skipped, "[name]" starts a section, lines before the first section are
// dropped, and every other line is an entry of the current section. A line with
// "=" is stored as trimmed name "=" trimmed value (split at the first "="); a
// line without one is kept as it stands and never matches a key.
// Section and key names compare without regard to ASCII letter case.
class TMemIniFile {
  public:
    // Loads the file; a missing file, a folder or an empty path gives empty
    // settings. Throws kolvara::Error "ファイル %s は開けません" when it exists
    // but cannot be read, is no regular file or is larger than kMaxIniFileSize.
    explicit TMemIniFile(std::string fileName);

    const std::string& FileName() const { return fileName_; }

    // The value of a key, or std::nullopt for a missing section or key.
    std::optional<std::string_view> FindValue(std::string_view section,
                                              std::string_view ident) const;
    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view def) const;
    // Any integer other than 0 is true; missing, empty or no integer gives def.
    bool ReadBool(std::string_view section, std::string_view ident, bool def) const;

    // Adds the section (at the end) and the key (at the end of its section) when
    // missing; an existing key keeps its place.
    void WriteString(std::string_view section, std::string_view ident, std::string_view value);
    void WriteBool(std::string_view section, std::string_view ident, bool value);
    // Removes every entry of the key; the section stays, even when left empty.
    void DeleteKey(std::string_view section, std::string_view ident);

    // The whole content as it is written: per section its header, its entries
    // and one empty line, every line ending with CR LF.
    std::string GetText() const;
    // Replaces the whole content with the parsed text.
    void SetText(std::string_view text);

    // Writes GetText() to the path (through a symbolic link, to the file it
    // leads to). The old file is replaced in one step, so a failure leaves it
    // as it was; only in a folder that refuses new files is a writable file
    // rewritten in place. Throws kolvara::Error "ファイル %s を作成できません"
    // (also for anything but a regular file at the path) or "ストリームへの書き込みエラー".
    void UpdateFile() const;

    // Points the object at another path. With reload, the content is replaced
    // by that file's; when loading throws, the new path is kept and the old
    // content stays in memory.
    void Rename(std::string fileName, bool reload);

  private:
    struct Section {
        std::string name;
        // "name=value", or a line without "=" kept as read.
        std::vector<std::string> lines;
    };

    const Section* FindSection(std::string_view name) const;
    // The index of the section, added at the end when missing.
    size_t AddSection(std::string_view name);

    std::string fileName_;
    std::vector<Section> sections_;
    // Case-folded section name -> index into sections_.
    std::unordered_map<std::string, size_t> index_;
};

// The settings file object: an in-memory INI file that can also drop a flag.
class TSettingsFile : public TMemIniFile {
  public:
    using TMemIniFile::TMemIniFile;

    // Writes the flag as "1" or "0", except that false with deleteIfFalse
    // removes the key instead.
    void WriteFlagOrDelete(std::string_view section, std::string_view ident, bool value,
                           bool deleteIfFalse);
};

// Helpers of the INI rules, exposed for testing.
namespace ini {

// ASCII letters folded to lower case; both bytes of a two-byte character of
// code page 932 are kept as they are.
std::string FoldCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);

}  // namespace ini

}  // namespace kolvara
