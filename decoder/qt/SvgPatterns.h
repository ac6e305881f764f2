#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

class QSvgRenderer;

// Qt's SVG renderer draws no <pattern> paint server. These draw simple
// patterns around it: every shape filled with url(#pattern) is first given a
// key colour of its own and drawn as it is, outline included; then the
// pixels of that colour are painted with the pattern's tile, which the
// renderer draws from the pattern's own content. Pattern units and content
// units in user space or the object's bounding box, patternTransform, a
// viewBox and an href to another pattern are followed.
namespace kolvara {

struct SvgPatternFill {
    QString elementId;  // the shape's id (one is given to shapes without)
    QRgb key = 0;       // the colour the shape is filled with meanwhile
    // The pattern, its href chain resolved.
    double x = 0, y = 0, width = 0, height = 0;
    bool unitsOnBox = true;     // patternUnits="objectBoundingBox" (the default)
    bool contentOnBox = false;  // patternContentUnits="objectBoundingBox"
    QString transform;          // patternTransform
    QString viewBox;
    QString ownTransform;    // the shape's own transform attribute
    double strokeWidth = 0;  // its outline's, which its bounds include
    QByteArray content;      // the pattern's children, as XML
};

struct SvgWithPatterns {
    QByteArray document;  // the document with key colours in place of the pattern fills
    QList<SvgPatternFill> fills;
    QByteArray definitions;  // every <defs> of the document, for the tiles' own references
};

// Finds the pattern fills of a document that has passed the loader's checks.
// With none, fills is empty and document the input as it is.
SvgWithPatterns FindSvgPatterns(const QByteArray& document);

// Paints each fill's key-coloured pixels of image, which renderer (loaded
// with the rewritten document) has drawn over its whole size, with its
// pattern's tiles.
void PaintSvgPatterns(const SvgWithPatterns& patterns, QSvgRenderer& renderer, QImage& image);

}  // namespace kolvara
