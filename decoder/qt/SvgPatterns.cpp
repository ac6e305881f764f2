/*
 * Draws the pattern fills of an SVG picture in two steps, one before and one after QSvgRenderer
 * renders it. FindSvgPatterns rewrites the document so that a shape filled from a pattern gets a
 * flat key colour of its own, and records what the fill needs. The caller then renders the
 * rewritten document, and PaintSvgPatterns replaces the key-coloured pixels with the repeated
 * tile. The two steps are tied together by the key colour and the element id, so the renderer
 * passed in must have loaded the rewritten document and the image must already hold its drawing.
 */
#include "decoder/qt/SvgPatterns.h"

#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

namespace kolvara {
namespace {

// At most this many shapes get their pattern drawn, and no tile is drawn
// larger than this many pixels a side.
constexpr int kMaxFills = 256;
constexpr int kMaxTileSide = 1024;
// Hrefs followed from one pattern to the next. The limit also ends a chain that loops back on
// itself.
constexpr int kMaxHrefs = 8;

// One pattern element before inheritance. Values missing here are looked up along href only when a
// fill asks for them, so patterns may refer to ones further down the document.
struct Pattern {
    QHash<QString, QString> attributes;  // as written on the element
    QByteArray content;
    // The id of the pattern inherited from, without its leading #, or empty.
    QString href;
};

// Compares the local name, so href and xlink:href both match.
QString Href(const QXmlStreamAttributes& attributes) {
    for (const QXmlStreamAttribute& a : attributes)
        if (a.name() == QLatin1String("href")) return a.value().toString();
    return {};
}

// The children of the element the reader stands on, as XML; the reader ends
// on its end tag.
QByteArray Children(QXmlStreamReader& reader) {
    QByteArray out;
    QXmlStreamWriter writer(&out);
    // Counts the open elements, starting with the one the reader stands on. Its end tag brings the
    // count to 0 and breaks out before the write, so the result holds neither of its own tags.
    int depth = 1;
    while (!reader.atEnd() && depth > 0) {
        reader.readNext();
        if (reader.isStartElement()) ++depth;
        if (reader.isEndElement() && --depth == 0) break;
        writer.writeCurrentToken(reader);
    }
    return out;
}

// The id a fill="url(#id)" or style "fill:url(#id)" names; empty otherwise.
QString FillReference(const QXmlStreamAttributes& attributes) {
    // Anchored at the start only, so a fallback colour after the bracket is ignored: "url(#a) red"
    // gives "a".
    static const QRegularExpression url(
        QStringLiteral("^\\s*url\\(\\s*['\"]?#([^)'\"]+)['\"]?\\s*\\)"));
    // The name must open a declaration and be followed by a colon, so fill-opacity does not match.
    static const QRegularExpression style(
        QStringLiteral("(?:^|;)\\s*fill\\s*:\\s*(url\\([^)]*\\))"));
    const QStringView fill = attributes.value(QLatin1String("fill"));
    QRegularExpressionMatch m = url.match(fill.toString());
    if (m.hasMatch()) return m.captured(1);
    const QRegularExpressionMatch s =
        style.match(attributes.value(QLatin1String("style")).toString());
    if (s.hasMatch()) {
        m = url.match(s.captured(1));
        if (m.hasMatch()) return m.captured(1);
    }
    return {};
}

// A presentation attribute, from the attribute or the style attribute.
QString Presentation(const QXmlStreamAttributes& attributes, const QString& name) {
    // The colon directly after the name keeps "stroke" from matching "stroke-width". Built on each
    // call because the name varies.
    const QRegularExpression style(QStringLiteral("(?:^|;)\\s*") +
                                   QRegularExpression::escape(name) +
                                   QStringLiteral("\\s*:\\s*([^;]*)"));
    const QRegularExpressionMatch m =
        style.match(attributes.value(QLatin1String("style")).toString());
    if (m.hasMatch()) return m.captured(1).trimmed();
    return attributes.value(name).toString().trimmed();
}

// The key as #rrggbb, the form in which it is written into the document.
QString KeyName(QRgb key) { return QColor(key).name(); }

double Number(const QString& text, bool onBox, double fallback) {
    QString t = text.trimmed();
    if (t.isEmpty()) return fallback;
    bool percent = false;
    if (t.endsWith(QLatin1Char('%'))) {
        percent = true;
        t.chop(1);
    } else if (t.endsWith(QLatin1String("px"))) {
        t.chop(2);
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return fallback;
    return percent && onBox ? v / 100 : v;
}

// An SVG transform list: matrix, translate, scale, rotate, skewX, skewY.
QTransform ParseTransform(const QString& text) {
    static const QRegularExpression item(
        QStringLiteral("(matrix|translate|scale|rotate|skewX|skewY)\\s*\\(([^)]*)\\)"));
    static const QRegularExpression separator(QStringLiteral("[\\s,]+"));
    QTransform total;
    auto it = item.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QStringList parts = m.captured(2).trimmed().split(separator, Qt::SkipEmptyParts);
        QList<double> v;
        // A part that is not a number counts as 0.
        for (const QString& p : parts) v.append(p.toDouble());
        const QString name = m.captured(1);
        QTransform t;
        if (name == QLatin1String("matrix") && v.size() == 6) {
            t = QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
        } else if (name == QLatin1String("translate") && !v.isEmpty()) {
            t = QTransform::fromTranslate(v[0], v.size() > 1 ? v[1] : 0);
        } else if (name == QLatin1String("scale") && !v.isEmpty()) {
            t = QTransform::fromScale(v[0], v.size() > 1 ? v[1] : v[0]);
        } else if (name == QLatin1String("rotate") && !v.isEmpty()) {
            // QTransform's own calls put the newest step first, so a point is moved by minus the
            // centre, rotated, then moved back.
            if (v.size() == 3) t.translate(v[1], v[2]);
            t.rotate(v[0]);
            if (v.size() == 3) t.translate(-v[1], -v[2]);
        } else if (name == QLatin1String("skewX") && !v.isEmpty()) {
            // shear takes the tangent, not the angle: skewX(45) adds y to x.
            t.shear(std::tan(v[0] * M_PI / 180), 0);
        } else if (name == QLatin1String("skewY") && !v.isEmpty()) {
            t.shear(0, std::tan(v[0] * M_PI / 180));
        }
        // Each item applies before the ones to its left.
        total = t * total;
    }
    return total;
}

// A pattern attribute, looked up along its href chain.
QString Attribute(const QHash<QString, Pattern>& patterns, const QString& id, const char* name) {
    QString current = id;
    // Looks at the pattern itself and then at up to kMaxHrefs others. An empty value counts as not
    // set, and an unknown id ends the search with an empty result.
    for (int i = 0; i <= kMaxHrefs; ++i) {
        const auto it = patterns.find(current);
        if (it == patterns.end()) return {};
        const QString value = it->attributes.value(QLatin1String(name));
        if (!value.isEmpty()) return value;
        current = it->href;
    }
    return {};
}

// Content is inherited as a whole: the first pattern in the chain with more than white space
// supplies all of it.
QByteArray Content(const QHash<QString, Pattern>& patterns, const QString& id) {
    QString current = id;
    for (int i = 0; i <= kMaxHrefs; ++i) {
        const auto it = patterns.find(current);
        if (it == patterns.end()) return {};
        if (!it->content.trimmed().isEmpty()) return it->content;
        current = it->href;
    }
    return {};
}

}  // namespace

// Reads the document up to three times: for definitions and any fill reference, for the patterns,
// and to write the copy. Leaving early returns the document as it came, with no fills.
SvgWithPatterns FindSvgPatterns(const QByteArray& document) {
    SvgWithPatterns out;
    out.document = document;
    QHash<QString, Pattern> patterns;
    {
        QXmlStreamReader reader(document);
        reader.setNamespaceProcessing(false);
        bool anyFill = false;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement) continue;
            const QXmlStreamAttributes attributes = reader.attributes();
            if (!FillReference(attributes).isEmpty()) anyFill = true;
            // Children moves the reader past the whole element, so a defs nested in another is not
            // added a second time.
            if (reader.name() == QLatin1String("defs")) out.definitions += Children(reader);
        }
        if (reader.hasError() || !anyFill) return out;
    }
    // Patterns inside <defs> were read with it above; each is read on its own here.
    {
        QXmlStreamReader reader(document);
        reader.setNamespaceProcessing(false);
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement) continue;
            if (reader.name() != QLatin1String("pattern")) continue;
            const QXmlStreamAttributes attributes = reader.attributes();
            const QString id = attributes.value(QLatin1String("id")).toString();
            Pattern p;
            for (const QXmlStreamAttribute& a : attributes)
                p.attributes.insert(a.name().toString(), a.value().toString());
            // Drops the #. Without an href this stays empty, and as patterns without an id are not
            // stored, the lookup stops there.
            p.href = Href(attributes).mid(1);
            p.content = Children(reader);
            if (!id.isEmpty()) patterns.insert(id, p);
        }
        if (patterns.isEmpty()) return out;
    }

    QByteArray rewritten;
    QXmlStreamWriter writer(&rewritten);
    QXmlStreamReader reader(document);
    reader.setNamespaceProcessing(false);
    int given = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        // The copy would be cut short here, so the original goes back without fills.
        if (reader.hasError()) return SvgWithPatterns{document, {}, {}};
        const QXmlStreamAttributes attributes =
            reader.isStartElement() ? reader.attributes() : QXmlStreamAttributes();
        const QString reference =
            reader.isStartElement() && reader.name() != QLatin1String("pattern")
                ? FillReference(attributes)
                : QString();
        // Everything that is not a pattern-filled start tag is copied as it stands, including
        // references to gradients, which are not in the table, and shapes beyond kMaxFills.
        if (reference.isEmpty() || !patterns.contains(reference) || out.fills.size() >= kMaxFills) {
            writer.writeCurrentToken(reader);
            continue;
        }
        SvgPatternFill fill;
        const int n = static_cast<int>(out.fills.size());
        // The fill's index makes the colour unique: fill 0 gets #fd0200 and fill 5 gets #fd0205.
        fill.key = qRgb(0xFD, 0x02 + (n >> 8), n & 0xFF);
        fill.elementId = attributes.value(QLatin1String("id")).toString();
        // PaintSvgPatterns asks the renderer for the shape by id, so a shape without one is given
        // one.
        if (fill.elementId.isEmpty())
            fill.elementId = QStringLiteral("kolvara-pattern-%1").arg(++given);
        fill.ownTransform = attributes.value(QLatin1String("transform")).toString();
        const QString stroke = Presentation(attributes, QStringLiteral("stroke"));
        // The width is needed later to take the stroke off the shape's bounds. It stays 1 when a
        // stroke is set without a width.
        if (!stroke.isEmpty() && stroke != QLatin1String("none")) {
            const QString width = Presentation(attributes, QStringLiteral("stroke-width"));
            fill.strokeWidth = width.isEmpty() ? 1 : Number(width, false, 1);
        }
        const QString units = Attribute(patterns, reference, "patternUnits");
        // The two defaults differ. Without an attribute the tile is measured on the shape's box,
        // but its content in user space.
        fill.unitsOnBox = units != QLatin1String("userSpaceOnUse");
        fill.contentOnBox = Attribute(patterns, reference, "patternContentUnits") ==
                            QLatin1String("objectBoundingBox");
        fill.x = Number(Attribute(patterns, reference, "x"), fill.unitsOnBox, 0);
        fill.y = Number(Attribute(patterns, reference, "y"), fill.unitsOnBox, 0);
        // A missing width or height becomes 0, and no tile is drawn for the fill.
        fill.width = Number(Attribute(patterns, reference, "width"), fill.unitsOnBox, 0);
        fill.height = Number(Attribute(patterns, reference, "height"), fill.unitsOnBox, 0);
        fill.transform = Attribute(patterns, reference, "patternTransform");
        fill.viewBox = Attribute(patterns, reference, "viewBox");
        fill.content = Content(patterns, reference);

        // Only the start tag is rewritten. The end tag comes round as a token of its own and is
        // copied by the branch above.
        writer.writeStartElement(reader.qualifiedName().toString());
        bool hasId = false;
        for (const QXmlStreamAttribute& a : attributes) {
            const QString name = a.qualifiedName().toString();
            QString value = a.value().toString();
            if (name == QLatin1String("fill")) {
                value = KeyName(fill.key);
            } else if (name == QLatin1String("style")) {
                static const QRegularExpression styleFill(
                    QStringLiteral("fill\\s*:\\s*url\\([^)]*\\)"));
                // Only the fill declaration changes: "stroke:red;fill:url(#p)" becomes
                // "stroke:red;fill:#fd0200" for fill 0.
                value.replace(styleFill, QStringLiteral("fill:") + KeyName(fill.key));
            } else if (name == QLatin1String("shape-rendering") ||
                       name == QLatin1String("fill-opacity")) {
                // shape-rendering is written once below, and a repeated attribute would not be
                // well-formed XML. fill-opacity would blend the key with what lies beneath, so its
                // pixels could not be found again.
                continue;
            }
            hasId |= name == QLatin1String("id");
            writer.writeAttribute(name, value);
        }
        if (!hasId) writer.writeAttribute(QStringLiteral("id"), fill.elementId);
        // Without antialiasing the shape's edge pixels hold the exact key too, which the
        // comparison in PaintSvgPatterns relies on.
        writer.writeAttribute(QStringLiteral("shape-rendering"), QStringLiteral("crispEdges"));
        out.fills.append(fill);
    }
    out.document = rewritten;
    return out;
}

// The image must have 32-bit pixels, as its lines are read and written as QRgb.
void PaintSvgPatterns(const SvgWithPatterns& patterns, QSvgRenderer& renderer, QImage& image) {
    const QRectF box = renderer.viewBoxF();
    if (box.width() <= 0 || box.height() <= 0) return;
    const double sx = image.width() / box.width(), sy = image.height() / box.height();
    // Maps the view box onto the whole image, each axis on its own. With view box "10 0 100 50"
    // and a 200 by 100 image both scales are 2, and x = 10 lands on 0.
    const QTransform root(sx, 0, 0, sy, -box.x() * sx, -box.y() * sy);
    for (const SvgPatternFill& fill : patterns.fills) {
        // Qt leaves the element's own transform out of this matrix, which is why the fill carries
        // it separately.
        const QTransform parents = renderer.transformForElement(fill.elementId);
        const QTransform own = ParseTransform(fill.ownTransform);
        const QRectF bounds = renderer.boundsOnElement(fill.elementId);
        const double half = fill.strokeWidth / 2;
        // The shape's box in its own coordinates, without the stroke: the element's transform is
        // undone, then half the stroke width comes off each side.
        const QRectF object = (own.isInvertible() ? own.inverted().mapRect(bounds) : bounds)
                                  .adjusted(half, half, -half, -half);
        QRectF tile(fill.x, fill.y, fill.width, fill.height);
        // Fractions of the box become user units. For a shape at x = 20 that is 200 wide, x = 0.1
        // and width = 0.25 give a tile at 40 that is 50 wide.
        if (fill.unitsOnBox)
            tile =
                QRectF(object.x() + fill.x * object.width(), object.y() + fill.y * object.height(),
                       fill.width * object.width(), fill.height * object.height());
        const QTransform userToPicture = own * parents * root;
        // Rounded outwards to take in partly covered pixels, and clipped to the image so that the
        // loop below stays within its lines.
        const QRect area =
            (parents * root).mapRect(bounds).toAlignedRect().intersected(image.rect());
        if (area.isEmpty()) continue;

        QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
        // White shows through the gaps of a pattern, and fills the whole shape when there is no
        // usable tile or its document does not load.
        layer.fill(Qt::white);
        if (tile.width() > 0 && tile.height() > 0 && std::isfinite(tile.width()) &&
            std::isfinite(tile.height())) {
            QTransform content;
            if (!fill.viewBox.isEmpty()) {
                const QStringList v = fill.viewBox.split(
                    QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
                if (v.size() == 4 && v[2].toDouble() > 0 && v[3].toDouble() > 0) {
                    // The smaller ratio makes the whole view box fit: "0 0 10 20" in a 40 by 40
                    // tile is scaled by 2, not 4.
                    const double s =
                        std::min(tile.width() / v[2].toDouble(), tile.height() / v[3].toDouble());
                    content = QTransform(s, 0, 0, s, -v[0].toDouble() * s, -v[1].toDouble() * s);
                }
            } else if (fill.contentOnBox) {
                content = QTransform::fromScale(object.width(), object.height());
            }
            // From the tile's corner to user space, through patternTransform, then on to image
            // pixels.
            const QTransform tileToPicture = QTransform::fromTranslate(tile.x(), tile.y()) *
                                             ParseTransform(fill.transform) * userToPicture;
            // The determinant is the factor by which areas grow, so its root is an average scale
            // per side. A stretch of 2 by 8 gives 4, and a tile 10 wide is drawn 40 pixels wide.
            const double scale = std::sqrt(std::abs(tileToPicture.determinant()));
            const int w =
                std::clamp(static_cast<int>(std::ceil(tile.width() * scale)), 1, kMaxTileSide);
            const int h =
                std::clamp(static_cast<int>(std::ceil(tile.height() * scale)), 1, kMaxTileSide);
            QImage tileImage(w, h, QImage::Format_ARGB32_Premultiplied);
            tileImage.fill(Qt::transparent);
            const QString m = QStringLiteral("matrix(%1 %2 %3 %4 %5 %6)")
                                  .arg(content.m11())
                                  .arg(content.m12())
                                  .arg(content.m21())
                                  .arg(content.m22())
                                  .arg(content.dx())
                                  .arg(content.dy());
            // The tile is rendered as a document of its own. Its view box is in tile units while
            // its size is in pixels, and the definitions go along so that references in the
            // content still resolve.
            const QByteArray tileDocument =
                "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                "width=\"" +
                QByteArray::number(w) + "\" height=\"" + QByteArray::number(h) +
                "\" viewBox=\"0 0 " + QByteArray::number(tile.width()) + " " +
                QByteArray::number(tile.height()) + "\"><defs>" + patterns.definitions +
                "</defs><g transform=\"" + m.toUtf8() + "\">" + fill.content + "</g></svg>";
            QSvgRenderer tileRenderer(tileDocument);
            if (tileRenderer.isValid()) {
                QPainter painter(&tileImage);
                tileRenderer.render(&painter, QRectF(0, 0, w, h));
            }
            QBrush brush(tileImage);
            // First turns tile pixels back into tile units, which also evens out the rounding and
            // the size limit above, then places the tile in the image and shifts it to the layer's
            // origin. The brush repeats it from there.
            brush.setTransform(QTransform::fromScale(tile.width() / w, tile.height() / h) *
                               tileToPicture * QTransform::fromTranslate(-area.x(), -area.y()));
            QPainter painter(&layer);
            painter.fillRect(layer.rect(), brush);
        }
        // Only pixels still showing this fill's key are replaced, so strokes and shapes drawn over
        // it stay. Alpha is left out of the comparison and set to opaque in the result.
        for (int y = 0; y < area.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(area.y() + y)) + area.x();
            const auto* from = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
            for (int x = 0; x < area.width(); ++x)
                if ((line[x] & 0xFFFFFF) == (fill.key & 0xFFFFFF)) line[x] = from[x] | 0xFF000000u;
        }
    }
}

}  // namespace kolvara
