#pragma once

#include <QByteArray>
#include <QByteArrayList>

namespace kolvara {

// What reaches the drop handler: dropped, opened or pasted files (the first
// one is taken), or, when there are none, a pasted picture's bytes.
struct PictureDrop {
    QByteArrayList files;
    QByteArray data;
};

// The name a pasted picture goes by in the size label and result captions.
inline constexpr char kPastedPictureName[] = "クリップボードの画像";

}  // namespace kolvara
