#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>
#include <string>

#include "convert/PictureFormat.h"

// The program's side of drawing metafiles and SVG pictures in the helper process.
namespace kolvara {

struct MetafileDrawing {
    QImage image;                       // RGB32 of the size asked for; null when not drawn
    std::string reason;                 // why not, for the program's message
    bool outOfResources = false;        // the picture's pixels could not be allocated
    std::optional<PixelSize> tooLarge;  // the size the helper found, outside the limits
};

// Draws bytes, a metafile of the given format whose header gives size, in the
// helper kolvara-metafile, under the limits for that size (MetafileLimitsFor):
// a crash, a hang or a wrong answer of the helper comes back as a reason.
// Called on the application's thread, the event loop keeps running meanwhile
// (painting, timers, queued calls; no user input) with a busy pointer;
// anywhere else the call just waits.
MetafileDrawing DrawMetafileInHelper(const QByteArray& bytes, PictureFormat format, PixelSize size);

// The same for an SVG, HEIF, AVIF or JPEG XL file: its size is what the
// helper finds (for SVG, SvgPixelSize), under the limits of UnsizedLimitsFor.
MetafileDrawing DrawUnsizedInHelper(const QByteArray& bytes, PictureFormat format);

// The helper: beside the running program (the build tree), else where the
// install layout puts it relative to the program (<prefix>/libexec/kolvara
// for <prefix>/bin), else at the install prefix. Empty when none is there.
QString MetafileHelperPath();

// Tests: draw with this program in place of the helper; empty restores it.
void SetMetafileHelperProgram(const QString& program);

}  // namespace kolvara
