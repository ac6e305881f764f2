#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kolvara {

// Writes all of bytes to fd, again after a signal; false when the system
// refuses them (errno says why).
bool WriteAll(int fd, std::string_view bytes);
// The same at an offset of the file (pwrite), which stays where it was.
bool WriteAllAt(int fd, std::string_view bytes, uint64_t offset);

// How a file is written: the converter's output and the settings file differ.
struct FileWriteMode {
    // On disk before it takes the old file's place.
    bool synced = false;
    // A FIFO, a device or an open descriptor (/dev/stdout) at the path is
    // written as it stands, as a shell redirection would; otherwise anything
    // but a regular file is refused.
    bool throughSpecialFiles = true;
    // When the folder does not let us create the new file beside the old one,
    // the old file is emptied and rewritten instead, at the price of atomicity.
    bool rewriteInPlaceInLockedFolder = false;
    // The new bytes go to a file without a name first (O_TMPFILE); false takes
    // the way of file systems without them, a hidden named file.
    bool unnamedTemporaries = true;
    // A failure's message ends with the system's reason in parentheses.
    bool reasons = true;

    // Large outputs of the converter and the result window's saves.
    static constexpr FileWriteMode Output() { return {false, true, false, true, true}; }
    // The program's small settings file, whose messages are the bare texts.
    static constexpr FileWriteMode Settings() { return {true, false, true, true, false}; }
};

// Replaces the file at path with data. The kernel resolves the path, symbolic
// links included, with its protections (a link planted in a sticky folder by
// another user is not followed); such a link is refused here too, also where
// that protection is off: one whose owner is neither this user nor the
// folder's owner, in a sticky folder that everybody may write. A link that is
// followed stays as it is; the file it leads to is replaced. The bytes go to
// a new file in the same folder first (permissions 0600 while it is written),
// which takes the old file's name in one step only when it is complete: a
// failure half-way, or the process killed, leaves the old file as it was and
// nothing new behind. A new file gets 0666 less the umask; an existing one
// keeps its permission bits (never set-user-ID or set-group-ID) and, where we
// may give it, its owner; one we may not write stays as it is. Throws
// kolvara::Error: "ファイル %s を作成できません" when the file cannot be
// created, "ストリームへの書き込みエラー" when its bytes cannot be written,
// each followed by the system's reason in the program's words in parentheses
// when the mode asks for reasons.
void WriteFileReplacing(const std::string& path, std::string_view data,
                        FileWriteMode mode = FileWriteMode::Output());

// Hands bytes on to the file being written, in order.
using FileBytesWriter = std::function<void(std::string_view)>;
// The same for bytes made in pieces: produce is called once, while the new
// file is open, and passes each piece to the writer it is given. Whatever
// produce throws is passed on, and no new file is left behind.
void WriteFileReplacingStreamed(const std::string& path,
                                const std::function<void(const FileBytesWriter&)>& produce,
                                FileWriteMode mode = FileWriteMode::Output());

}  // namespace kolvara
