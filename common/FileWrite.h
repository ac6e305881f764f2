#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kolvara {

enum class Durability {
    kPlain,   // leave flushing to the system (large outputs)
    kSynced,  // on disk before the rename (settings)
};

// Replaces the file at path with data. The bytes go to a new file in the same
// folder first, which is renamed over the old one, so a failure half-way never
// leaves the old file emptied or truncated. A new file gets 0666 less the
// umask; an existing one keeps its permissions, and one we may not write stays
// as it is. Throws kolvara::Error: "ファイル %s を作成できません" when the file
// cannot be created, "ストリームへの書き込みエラー" when its bytes cannot be written.
void WriteFileReplacing(const std::string& path, std::string_view data,
                        Durability durability = Durability::kPlain);

// Hands bytes on to the file being written, in order.
using FileBytesWriter = std::function<void(std::string_view)>;
// The same for bytes made in pieces: produce is called once, while the new
// file is open, and passes each piece to the writer it is given. Whatever
// produce throws is passed on, and no new file is left behind.
void WriteFileReplacingStreamed(const std::string& path,
                                const std::function<void(const FileBytesWriter&)>& produce,
                                Durability durability = Durability::kPlain);

}  // namespace kolvara
