#pragma once

#include <QImage>

namespace kolvara {

// Turns a decoded image into RGB32 drawn on white: transparent parts become
// white, partly transparent ones are blended with white. 32-bit images are
// composed in place; palette images blend their palette before expanding.
void ComposeOnWhite(QImage& image);

}  // namespace kolvara
