#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QVector>
#include <optional>
#include <variant>
#include <vector>

// The drawing state of a metafile's device context and the objects that
// records create and select: what SAVEDC keeps and RESTOREDC brings back.
namespace kolvara::metafile {

// COLORREF 0x00BBGGRR.
inline QColor ColorRef(uint32_t value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

enum PenStyle : uint32_t {
    kPsSolid = 0,
    kPsDash = 1,
    kPsDot = 2,
    kPsDashDot = 3,
    kPsDashDotDot = 4,
    kPsNull = 5,
    kPsInsideFrame = 6,
    kPsUserStyle = 7,
    kPsAlternate = 8,
    kPsStyleMask = 0xF,
    kPsEndcapMask = 0xF00,
    kPsEndcapSquare = 0x100,
    kPsEndcapFlat = 0x200,
    kPsJoinMask = 0xF000,
    kPsJoinBevel = 0x1000,
    kPsJoinMiter = 0x2000,
    kPsGeometric = 0x10000,
};

struct Pen {
    uint32_t style = kPsSolid;
    double width = 0;  // logical units; 0: one device pixel
    QColor color = Qt::black;
    std::vector<double> dashes;  // PS_USERSTYLE, logical units
    bool geometric = false;
};

enum BrushStyle : uint32_t {
    kBsSolid = 0,
    kBsNull = 1,
    kBsHatched = 2,
    kBsPattern = 3,
    kBsDibPattern = 5,
    kBsDibPatternPt = 6,
};

struct Brush {
    uint32_t style = kBsSolid;
    QColor color = Qt::white;
    uint32_t hatch = 0;
    QImage pattern;  // pattern brushes; colours resolved
    bool monochrome =
        false;  // a 1-bit pattern: its 0 bits take the text colour, 1 bits the background
};

struct Font {
    double height = 0;  // logical units; negative: the character height, positive: the cell height
    double width = 0;
    double escapement = 0;  // tenths of a degree, counterclockwise
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    uint8_t charset = 0;
    uint8_t pitchAndFamily = 0;
    QString face;
};

// A region in device units.
struct Region {
    QPainterPath path;
};

struct Palette {
    std::vector<QRgb> colors;
};

using Object = std::variant<std::monostate, Pen, Brush, Font, Region, Palette>;

enum MapMode : int {
    kMmText = 1,
    kMmLoMetric = 2,
    kMmHiMetric = 3,
    kMmLoEnglish = 4,
    kMmHiEnglish = 5,
    kMmTwips = 6,
    kMmIsotropic = 7,
    kMmAnisotropic = 8,
};

enum TextAlign : uint32_t {
    kTaUpdateCp = 1,
    kTaRight = 2,
    kTaCenter = 6,
    kTaHorizontalMask = 6,
    kTaBottom = 8,
    kTaBaseline = 24,
    kTaVerticalMask = 24,
};

// RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY.
enum RegionMode { kRgnAnd = 1, kRgnOr = 2, kRgnXor = 3, kRgnDiff = 4, kRgnCopy = 5 };

// How device units reach the picture.
struct PictureMapping {
    QTransform deviceToPicture;  // device units onto the picture's pixels
    QSizeF devicePixelsPerMm;    // for the metric mapping modes
    double pixelScale = 1;       // picture pixels a device pixel (cosmetic pens, hatches)
};

struct DeviceContext {
    int mapMode = kMmText;
    QPointF windowOrg{0, 0};
    QSizeF windowExt{1, 1};
    QPointF viewportOrg{0, 0};
    QSizeF viewportExt{1, 1};
    QTransform world;  // logical to page space

    Pen pen;
    Brush brush;
    Font font;
    Palette palette;
    QColor textColor = Qt::black;
    QColor bkColor = Qt::white;
    bool bkOpaque = true;
    uint32_t textAlign = 0;
    bool windingFill = false;  // ALTERNATE (even-odd) until set
    int rop2 = 13;             // R2_COPYPEN
    bool arcClockwise = false;
    double miterLimit = 10;
    QPointF position{0, 0};  // the current position, logical units
    QPointF brushOrigin{0, 0};

    // Clipping in picture pixels; none when unset.
    std::optional<QPainterPath> clip;
};

}  // namespace kolvara::metafile
