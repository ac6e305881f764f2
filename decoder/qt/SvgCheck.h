#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "decoder/Protocol.h"
#include "decoder/SvgBounds.h"

// The read-through an SVG document gets before Qt's renderer sees it. The
// document's own bytes are the only input its drawing may use, and what it
// asks the renderer to do is bounded far above what real drawings ask:
//
// - No external references: an image must hold its picture in a data: URL
//   (a raster picture, or an SVG document that passes these same checks);
//   every other href, and every url(...) in an attribute or a style sheet,
//   must point into the document (#id); no xml-stylesheet instruction, no
//   @import, no external or parameter entity. (The document type's own
//   external identifier is allowed: the reader never loads it, and most
//   drawings that editors write name the SVG 1.1 DTD there.)
// - Bounded expansion and nesting: entities, elements, references and the
//   points and dashes of the shapes, counted as the renderer would draw
//   them, that is with every <use> and every other reference followed.
//
// All of it is decided from the text before anything is expanded or drawn,
// so a hostile document is refused at once, for what it does. The bounds are
// in decoder/SvgBounds.h.
namespace kolvara {

struct SvgRoot {
    QString width, height;  // the root element's, as written
};

// Reads document (inflated) through as described above. On success returns
// the root element's size attributes; a document in another encoding than
// UTF-8 has been rewritten as UTF-8 with a declaration saying so, which the
// renderer reads the same. std::nullopt with the reason in *why when refused.
std::optional<SvgRoot> CheckSvgDocument(QByteArray& document, DecoderFailure* why);

}  // namespace kolvara
