// Canvas: text.
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <algorithm>
#include <cmath>

#include "decoder/metafile/Canvas.h"
#include "decoder/metafile/Mapping.h"

namespace kolvara::metafile {
namespace {

// No glyph is drawn larger than this many pixels.
constexpr double kMaxFontPixels = 8192;

QString FamilyFor(const Font& font) {
    QString face = font.face;
    if (face.startsWith(QLatin1Char('@'))) face.remove(0, 1);  // vertical-writing variant
    if (!face.isEmpty()) return face;
    switch (font.pitchAndFamily & 0xF0) {
        case 0x10: return QStringLiteral("Times New Roman");  // FF_ROMAN
        case 0x30: return QStringLiteral("Courier New");      // FF_MODERN
        default: return QStringLiteral("Arial");
    }
}

QFont::StyleHint HintFor(const Font& font) {
    switch (font.pitchAndFamily & 0xF0) {
        case 0x10: return QFont::Serif;
        case 0x30: return QFont::TypeWriter;
        default: return QFont::SansSerif;
    }
}

}  // namespace

QFont Canvas::PictureFont(double* ascent, double* descent, double* pixelSize) {
    const QTransform& t = Transform();
    const double scaleY = std::hypot(t.m21(), t.m22());
    const double scaleX = std::hypot(t.m11(), t.m12());
    const Font& f = dc_.font;
    double pixels = f.height == 0 ? 12 * mapping_.pixelScale : std::abs(f.height) * scaleY;
    if (!std::isfinite(pixels) || pixels < 0.5) pixels = 0.5;
    pixels = std::min(pixels, kMaxFontPixels);
    const double dpi = image_->logicalDpiY() > 0 ? image_->logicalDpiY() : 96;

    QFont font(FamilyFor(f));
    font.setStyleHint(HintFor(f));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setPointSizeF(pixels * 72 / dpi);
    font.setWeight(
        static_cast<QFont::Weight>(std::clamp(f.weight == 0 ? 400 : f.weight, 100, 900)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    if (f.height > 0) {
        // A positive height is the cell's: ascent and descent together.
        const QFontMetricsF cell(font, image_);
        const double total = cell.ascent() + cell.descent();
        if (total > 0) {
            pixels = std::min(pixels * pixels / total, kMaxFontPixels);
            font.setPointSizeF(pixels * 72 / dpi);
        }
    }
    // A width is held to a quarter to four times the face's own: stretched
    // further, small glyphs grow too wide for FreeType to render, and Qt's
    // font engine crashes on the glyph it failed to render.
    if (f.width != 0) {
        const QFontMetricsF metrics(font, image_);
        const double wanted = std::abs(f.width) * scaleX;
        const double average = metrics.averageCharWidth();
        if (average > 0 && std::isfinite(wanted))
            font.setStretch(
                static_cast<int>(std::clamp(std::round(100 * wanted / average), 25.0, 400.0)));
    }
    const QFontMetricsF metrics(font, image_);
    *ascent = metrics.ascent();
    *descent = metrics.descent();
    *pixelSize = pixels;
    return font;
}

void Canvas::Text(QPointF reference, const std::vector<TextChar>& text,
                  const std::vector<double>& dx, const std::vector<double>& dy, uint32_t options,
                  const std::optional<QRectF>& rect, bool glyphIndices) {
    const bool updateCp = dc_.textAlign & kTaUpdateCp;
    const QPointF origin = updateCp ? dc_.position : reference;
    if (!std::isfinite(origin.x()) || !std::isfinite(origin.y())) return;
    const QTransform& t = Transform();
    ApplyClip();
    painter_.resetTransform();
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);

    if (rect && (options & kEtoOpaque) && !inPath_) {
        QPainterPath box;
        box.addRect(rect->normalized());
        painter_.fillPath(ToPicture(box), dc_.bkColor);
    }
    if (text.empty()) return;

    double ascent = 0, descent = 0, pixels = 0;
    const QFont font = PictureFont(&ascent, &descent, &pixels);
    const QFontMetricsF metrics(font, image_);
    const double scaleX = std::hypot(t.m11(), t.m12());
    const double scaleY = std::hypot(t.m21(), t.m22());

    // Advances along the baseline, in picture pixels.
    std::vector<double> advance(text.size());
    std::vector<double> rise(text.size(), 0);
    size_t unit = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!dx.empty()) {
            double sum = 0, up = 0;
            for (int k = 0; k < text[i].units; ++k, ++unit) {
                if (unit < dx.size()) sum += dx[unit];
                if (unit < dy.size()) up += dy[unit];
            }
            advance[i] = sum * scaleX;
            rise[i] = up * scaleY;
        } else {
            advance[i] = metrics.horizontalAdvance(text[i].text);
        }
        if (!std::isfinite(advance[i])) advance[i] = 0;
        if (!std::isfinite(rise[i])) rise[i] = 0;
    }
    double total = 0;
    for (double a : advance) total += a;

    double x = 0;
    switch (dc_.textAlign & kTaHorizontalMask) {
        case kTaRight: x = -total; break;
        case kTaCenter: x = -total / 2; break;
        default: break;
    }
    double y = ascent;  // TA_TOP
    switch (dc_.textAlign & kTaVerticalMask) {
        case kTaBaseline: y = 0; break;
        case kTaBottom: y = -descent; break;
        default: break;
    }

    // The baseline turns with the escapement (counterclockwise) and with a
    // world transform that rotates.
    const double worldAngle = std::atan2(dc_.world.m12(), dc_.world.m11()) * 180 / M_PI;
    const double angle = worldAngle - dc_.font.escapement / 10.0;
    const QPointF at = ClampPoint(t.map(origin));
    QTransform local = QTransform::fromTranslate(at.x(), at.y());
    local.rotate(std::isfinite(angle) ? angle : 0);

    if (inPath_) {
        QPainterPath outline;
        double pen = x;
        for (size_t i = 0; i < text.size(); ++i) {
            outline.addText(QPointF(pen, y), font, text[i].text);
            pen += advance[i];
        }
        path_.addPath(ClampPath(local.map(outline)));
        return;
    }

    painter_.save();
    if (rect && (options & kEtoClipped)) {
        QPainterPath box;
        box.addRect(rect->normalized());
        painter_.setClipPath(ToPicture(box), dc_.clip ? Qt::IntersectClip : Qt::ReplaceClip);
    }
    painter_.setTransform(local);
    if (dc_.bkOpaque)
        painter_.fillRect(QRectF(x, y - ascent, total, ascent + descent), dc_.bkColor);
    painter_.setFont(font);
    painter_.setPen(dc_.textColor);
    // A bold font that has no bold face is emboldened by FreeType only while
    // its glyphs are small enough to be cached (below 64 pixels), both drawn
    // and as outlines; larger glyphs come out plain. Such text is drawn at
    // any size as the outlines of the face's plain glyphs widened by a 24th
    // of its size, as the emboldening widens them: to the right and upwards,
    // the glyphs' left and bottom edges staying where they were.
    const bool syntheticBold =
        font.weight() >= QFont::DemiBold &&
        !QFontInfo(font).styleName().contains(QLatin1String("Bold"), Qt::CaseInsensitive);
    QFont plain = font;
    plain.setWeight(QFont::Normal);
    const auto draw = [&](QPointF at, const QString& s) {
        // Unturned, a glyph starts on a whole pixel, as a display draws text.
        if (!local.isRotating()) {
            const QPointF offset(local.dx(), local.dy());
            const QPointF whole = at + offset;
            at = QPointF(std::round(whole.x()), std::round(whole.y())) - offset;
        }
        if (!syntheticBold) {
            painter_.drawText(at, s);
            return;
        }
        const double widening = pixels / 24;
        QPainterPath outline;
        outline.addText(at + QPointF(widening / 2, -widening / 2), plain, s);
        painter_.fillPath(outline, dc_.textColor);
        painter_.strokePath(
            outline, QPen(dc_.textColor, widening, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    };

    if (glyphIndices) {
        const QRawFont raw = QRawFont::fromFont(font);
        QList<quint32> glyphs;
        QList<QPointF> positions;
        double pen = x, up = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            glyphs.append(text[i].text.isEmpty() ? 0 : text[i].text.at(0).unicode());
            positions.append(QPointF(pen, y - up));
            pen += advance[i];
            up += rise[i];
        }
        if (dx.empty()) {
            const QList<QPointF> own = raw.advancesForGlyphIndexes(glyphs);
            pen = x;
            for (qsizetype i = 0; i < glyphs.size() && i < own.size(); ++i) {
                positions[i].setX(pen);
                pen += own[i].x();
            }
        }
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        painter_.drawGlyphRun(QPointF(0, 0), run);
    } else if (dx.empty()) {
        QString whole;
        for (const TextChar& c : text) whole += c.text;
        draw(QPointF(x, y), whole);
    } else {
        double pen = x, up = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            draw(QPointF(pen, y - up), text[i].text);
            pen += advance[i];
            up += rise[i];
        }
    }
    painter_.restore();
    clipDirty_ = true;

    if (updateCp && scaleX > 0) {
        const double logical = total / scaleX;
        switch (dc_.textAlign & kTaHorizontalMask) {
            case kTaRight: dc_.position.rx() -= logical; break;
            case kTaCenter: break;
            default: dc_.position.rx() += logical; break;
        }
    }
}

}  // namespace kolvara::metafile
