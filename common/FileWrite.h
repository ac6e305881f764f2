#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kolvara {

// Writes all of bytes to fd, again after a signal; false when the system
// refuses them.
bool WriteAll(int fd, std::string_view bytes);

// How a file is written: the converter's output and the settings file differ.
struct FileWriteMode {
    // On disk before it takes the old file's place.
    bool synced = false;
    // A FIFO or a device at the path is written as it stands, as a shell
    // redirection would; otherwise anything but a regular file is refused.
    bool throughSpecialFiles = true;
    // When the folder does not let us create the new file beside the old one,
    // the old file is emptied and rewritten instead, at the price of atomicity.
    bool rewriteInPlaceInLockedFolder = false;

    // Large outputs of the converter.
    static constexpr FileWriteMode Output() { return {false, true, false}; }
    // The program's small settings file.
    static constexpr FileWriteMode Settings() { return {true, false, true}; }
};

// Replaces the file at path with data. A symbolic link is followed and the
// file it leads to is written. The bytes go to an unnamed file in the same
// folder first, which takes the old file's name in one step only when it is
// complete: a failure half-way, or the process killed, leaves the old file as
// it was and nothing new behind. A new file gets 0666 less the umask; an
// existing one keeps its permissions and owner, and one we may not write stays
// as it is. Throws kolvara::Error: "ファイル %s を作成できません" when the file
// cannot be created, "ストリームへの書き込みエラー" when its bytes cannot be written.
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

namespace filewrite_testing {
// Makes the writer take the way of a file system without unnamed files: a
// hidden named temporary, removed on every failure the writer sees.
void SetUnnamedTemporariesUnsupported(bool unsupported);
}  // namespace filewrite_testing

}  // namespace kolvara
