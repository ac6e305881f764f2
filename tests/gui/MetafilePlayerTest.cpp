// The metafile player on small pictures written record by record here, one
// behaviour each, checked at known pixels.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QtEndian>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/Error.h"
#include "convert/qt/PictureLoader.h"
#include "decoder/metafile/MetafilePlayer.h"

namespace kolvara {
namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kGreen = 0xFF00FF00;

constexpr uint32_t Ref(QRgb c) { return qRed(c) | qGreen(c) << 8 | qBlue(c) << 16; }

void Put32(QByteArray& b, uint32_t v) {
    char d[4];
    qToLittleEndian(v, d);
    b.append(d, 4);
}
void Put16(QByteArray& b, uint16_t v) {
    char d[2];
    qToLittleEndian(v, d);
    b.append(d, 2);
}

// An EMF of width × height pixels at 96 dpi, whose device pixels are the
// picture's pixels.
class Emf {
  public:
    Emf(int width, int height) : width_(width), height_(height) {}
    Emf& Add(uint32_t type, std::initializer_list<int32_t> fields, const QByteArray& tail = {}) {
        QByteArray r;
        for (int32_t f : fields) Put32(r, static_cast<uint32_t>(f));
        r += tail;
        while (r.size() % 4) r.append('\0');
        QByteArray head;
        Put32(head, type);
        Put32(head, static_cast<uint32_t>(8 + r.size()));
        body_ += head + r;
        ++records_;
        return *this;
    }
    QByteArray Bytes() const {
        QByteArray out;
        const QByteArray eof = [] {
            QByteArray e;
            for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put32(e, v);
            return e;
        }();
        for (int32_t v : {1, 88, 0, 0, width_ - 1, height_ - 1, 0, 0, width_ * 2540 / 96,
                          height_ * 2540 / 96, 0x464D4520, 0x10000})
            Put32(out, static_cast<uint32_t>(v));
        Put32(out, static_cast<uint32_t>(88 + body_.size() + eof.size()));
        Put32(out, static_cast<uint32_t>(records_ + 2));
        Put16(out, 16);
        Put16(out, 0);
        for (int32_t v : {0, 0, 0, 960, 960, 254, 254}) Put32(out, static_cast<uint32_t>(v));
        return out + body_ + eof;
    }

  private:
    int width_, height_;
    QByteArray body_;
    int records_ = 0;
};

// A placeable WMF whose box is box (logical units) at `inch` units an inch.
class Wmf {
  public:
    explicit Wmf(QRect box = QRect(0, 0, 96, 48), int inch = 96) : box_(box), inch_(inch) {}
    Wmf& Add(uint16_t function, std::initializer_list<int> params, const QByteArray& tail = {}) {
        QByteArray r;
        for (int p : params) Put16(r, static_cast<uint16_t>(p));
        r += tail;
        if (r.size() % 2) r.append('\0');
        QByteArray head;
        Put32(head, static_cast<uint32_t>(3 + r.size() / 2));
        Put16(head, function);
        records_ += head + r;
        return *this;
    }
    QByteArray Bytes() const {
        QByteArray records = records_;
        Put32(records, 3);
        Put16(records, 0);
        QByteArray out;
        Put32(out, 0x9AC6CDD7);
        Put16(out, 0);
        for (int v : {box_.left(), box_.top(), box_.right() + 1, box_.bottom() + 1})
            Put16(out, static_cast<uint16_t>(v));
        Put16(out, static_cast<uint16_t>(inch_));
        Put32(out, 0);
        Put16(out, 0);  // checksum, not checked
        for (int v : {1, 9, 0x300}) Put16(out, static_cast<uint16_t>(v));
        Put32(out, static_cast<uint32_t>((18 + records.size()) / 2));
        Put16(out, 16);
        Put32(out, 64);
        Put16(out, 0);
        return out + records;
    }

  private:
    QRect box_;
    int inch_;
    QByteArray records_;
};

QImage PlayEmf(const QByteArray& bytes, int width, int height) {
    DecoderFailure why{};
    const std::optional<QImage> image = metafile::PlayEmf(
        {bytes.constData(), static_cast<size_t>(bytes.size())}, {width, height}, &why);
    EXPECT_TRUE(image.has_value()) << static_cast<int>(why);
    return image.value_or(QImage());
}

QImage PlayWmf(const QByteArray& bytes, int width, int height) {
    DecoderFailure why{};
    const std::optional<QImage> image = metafile::PlayWmf(
        {bytes.constData(), static_cast<size_t>(bytes.size())}, {width, height}, &why);
    EXPECT_TRUE(image.has_value()) << static_cast<int>(why);
    return image.value_or(QImage());
}

// The number of pixels in rect whose colour is within 64 of colour.
int CountNear(const QImage& image, QRect rect, QRgb colour) {
    int n = 0;
    rect = rect.intersected(image.rect());
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += std::abs(qRed(p) - qRed(colour)) < 64 &&
                 std::abs(qGreen(p) - qGreen(colour)) < 64 &&
                 std::abs(qBlue(p) - qBlue(colour)) < 64;
        }
    return n;
}

// WMF records.
constexpr uint16_t kSaveDc = 0x001E, kRestoreDc = 0x0127, kSetBkMode = 0x0102,
                   kSetTextColor = 0x0209, kSetTextAlign = 0x012E, kCreateFont = 0x02FB,
                   kSelectObject = 0x012D, kTextOut = 0x0521, kCreateBrush = 0x02FC,
                   kCreatePen = 0x02FA, kRectangle = 0x041B, kSetWindowOrg = 0x020B,
                   kSetWindowExt = 0x020C, kEscape = 0x0626, kSetBkColor = 0x0201,
                   kPolyFillMode = 0x0106, kPolygon = 0x0324;

// LOGFONT16 of the given height (negative: character height), escapement,
// charset, face and weight.
QByteArray Font16(int height, int escapement, int charset, const char* face = "Arial",
                  int weight = 400) {
    QByteArray f;
    for (int v : {height, 0, escapement, escapement, weight}) Put16(f, static_cast<uint16_t>(v));
    f.append(char(0)).append(char(0)).append(char(0)).append(static_cast<char>(charset));
    f.append(QByteArray(4, '\0'));
    QByteArray name(face);
    name.resize(32, '\0');
    return f + name;
}

QByteArray Text16(const QByteArray& text, int x, int y) {
    QByteArray t;
    Put16(t, static_cast<uint16_t>(text.size()));
    QByteArray s = text;
    if (s.size() % 2) s.append('\0');
    t += s;
    Put16(t, static_cast<uint16_t>(y));
    Put16(t, static_cast<uint16_t>(x));
    return t;
}

// Pen: null; brush: solid colour, selected into slots 0 and 1.
Wmf& NullPenSolidBrush(Wmf& w, QRgb colour) {
    const uint32_t c = Ref(colour);
    w.Add(kCreatePen, {5, 0, 0, 0, 0}).Add(kSelectObject, {0});
    w.Add(kCreateBrush, {0, static_cast<int>(c & 0xFFFF), static_cast<int>(c >> 16), 0})
        .Add(kSelectObject, {1});
    return w;
}

TEST(MetafilePlayerTest, TextAfterSaveDcKeepsItsColourAndTransparency) {
    // Blue ground; red text, transparent background, set before SAVEDC.
    Wmf w(QRect(0, 0, 200, 100));
    NullPenSolidBrush(w, kBlue).Add(kRectangle, {100, 200, 0, 0});
    w.Add(kSetBkMode, {1}).Add(kSetTextColor, {static_cast<int>(Ref(kRed) & 0xFFFF), 0});
    w.Add(kSetTextAlign, {0}).Add(kCreateFont, {}, Font16(-60, 0, 0)).Add(kSelectObject, {2});
    w.Add(kSaveDc, {})
        .Add(kSaveDc, {})
        .Add(kTextOut, {}, Text16("MM", 10, 20))
        .Add(kRestoreDc, {-1});
    const QImage image = PlayWmf(w.Bytes(), 200, 100);
    const QRect text(10, 20, 110, 60);
    EXPECT_GT(CountNear(image, text, kRed), 300);
    EXPECT_EQ(CountNear(image, text, kWhite), 0) << "an opaque box behind the text";
    EXPECT_EQ(CountNear(image, text, qRgb(0, 0, 0)), 0) << "black text";
    // TA_TOP: nothing of the glyphs above the reference point.
    EXPECT_EQ(CountNear(image, QRect(0, 0, 200, 18), kRed), 0);
}

TEST(MetafilePlayerTest, TextAlignmentPlacesTheReferencePoint) {
    struct Case {
        int align;
        bool above;  // the glyphs lie above y = 50 (else below)
    } cases[] = {{24, true} /* TA_BASELINE */, {8, true} /* TA_BOTTOM */, {0, false} /* TA_TOP */};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        Wmf w(QRect(0, 0, 200, 100));
        w.Add(kSetBkMode, {1}).Add(kSetTextAlign, {c.align});
        w.Add(kCreateFont, {}, Font16(-40, 0, 0)).Add(kSelectObject, {0});
        w.Add(kTextOut, {}, Text16("HH", 20, 50));
        const QImage image = PlayWmf(w.Bytes(), 200, 100);
        const int above = CountNear(image, QRect(0, 0, 200, 49), qRgb(0, 0, 0));
        const int below = CountNear(image, QRect(0, 52, 200, 48), qRgb(0, 0, 0));
        EXPECT_GT(c.above ? above : below, 100);
        EXPECT_EQ(c.above ? below : above, 0);
    }
}

TEST(MetafilePlayerTest, TextInTheFontsCharacterSetIsDrawn) {
    // 日本 in Shift_JIS and GB2312's code page, and Latin text for the western set.
    struct Case {
        int charset;
        QByteArray bytes;
    } cases[] = {{128, "\x93\xfa\x96\x7b"}, {134, "\xc8\xd5\xb1\xbe"}, {0, "AB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        Wmf w(QRect(0, 0, 200, 100));
        w.Add(kSetBkMode, {1}).Add(kSetTextColor, {static_cast<int>(Ref(kRed)), 0});
        w.Add(kCreateFont, {}, Font16(-60, 0, c.charset)).Add(kSelectObject, {0});
        w.Add(kTextOut, {}, Text16(c.bytes, 10, 10));
        const QImage image = PlayWmf(w.Bytes(), 200, 100);
        EXPECT_GT(CountNear(image, QRect(10, 10, 130, 70), kRed), 200);
    }
}

TEST(MetafilePlayerTest, RotatedTextRunsFromItsReferencePoint) {
    // Escapement 90°: the text runs upwards from (100, 180), left of it
    // the glyphs' tops.
    Wmf w(QRect(0, 0, 200, 200));
    w.Add(kSetBkMode, {1}).Add(kSetTextAlign, {24});
    w.Add(kCreateFont, {}, Font16(-40, 900, 0)).Add(kSelectObject, {0});
    w.Add(kTextOut, {}, Text16("HHHH", 100, 180));
    const QImage image = PlayWmf(w.Bytes(), 200, 200);
    EXPECT_GT(CountNear(image, QRect(60, 40, 40, 140), qRgb(0, 0, 0)), 300);
    EXPECT_EQ(CountNear(image, QRect(104, 0, 96, 200), qRgb(0, 0, 0)), 0);
    EXPECT_EQ(CountNear(image, QRect(0, 184, 200, 16), qRgb(0, 0, 0)), 0);
}

// The first and last columns of row y darker than mid-grey, and the last
// such row of column x; -1 where there are none.
struct Ink {
    int left = -1, right = -1, bottom = -1;
};
Ink InkAt(const QImage& image, int y, int x) {
    Ink ink;
    for (int i = 0; i < image.width(); ++i) {
        if (qGray(image.pixel(i, y)) >= 128) continue;
        if (ink.left < 0) ink.left = i;
        ink.right = i;
    }
    for (int j = 0; j < image.height(); ++j)
        if (qGray(image.pixel(x, j)) < 128) ink.bottom = j;
    return ink;
}

TEST(MetafilePlayerTest, BoldWithoutABoldFaceIsWidenedToTheRightAndUpwards) {
    // IPAGothic has no bold face: its bold "I" is the plain one widened by a
    // 24th of its size, its left and bottom edges where they were; at 63
    // pixels, where FreeType's own outlines come emboldened already, as at 96.
    for (const int size : {63, 96}) {
        SCOPED_TRACE(size);
        Ink ink[2];
        for (const int bold : {0, 1}) {
            Wmf w(QRect(0, 0, 200, 150));
            w.Add(kSetBkMode, {1}).Add(kSetTextAlign, {0});
            w.Add(kCreateFont, {}, Font16(-size, 0, 0, "IPAGothic", bold ? 700 : 400))
                .Add(kSelectObject, {0});
            w.Add(kTextOut, {}, Text16("I", 20, 20));
            const QImage image = PlayWmf(w.Bytes(), 200, 150);
            const Ink plain = InkAt(image, 20 + size / 2, 0);
            ink[bold] = InkAt(image, 20 + size / 2, (plain.left + plain.right) / 2);
        }
        ASSERT_GE(ink[0].left, 0);
        EXPECT_NEAR(ink[1].left, ink[0].left, 1);
        EXPECT_NEAR(ink[1].right - ink[0].right, size / 24.0, 1);
        EXPECT_NEAR(ink[1].bottom, ink[0].bottom, 1);
    }
}

TEST(MetafilePlayerTest, GlyphsStartOnWholePixels) {
    // 0.4 pixels a unit: text at x = 25 and 26 (10 and 10.4 pixels) is drawn
    // alike, at 27 and 28 (10.8 and 11.2) one pixel further right.
    QImage drawn[4];
    for (int i = 0; i < 4; ++i) {
        Wmf w(QRect(0, 0, 200, 100));
        w.Add(kSetWindowExt, {250, 500}).Add(kSetBkMode, {1}).Add(kSetTextAlign, {0});
        w.Add(kCreateFont, {}, Font16(-150, 0, 0)).Add(kSelectObject, {0});
        w.Add(kTextOut, {}, Text16("Ag", 25 + i, 20));
        drawn[i] = PlayWmf(w.Bytes(), 200, 100);
    }
    EXPECT_EQ(drawn[0], drawn[1]);
    EXPECT_EQ(drawn[2], drawn[3]);
    QImage moved(drawn[0].size(), drawn[0].format());
    moved.fill(kWhite);
    for (int y = 0; y < moved.height(); ++y)
        for (int x = 1; x < moved.width(); ++x) moved.setPixel(x, y, drawn[0].pixel(x - 1, y));
    EXPECT_EQ(drawn[2], moved);
}

TEST(MetafilePlayerTest, FillModeDecidesTheOverlapOfAPolygon) {
    // A square drawn round twice: even-odd leaves its middle empty.
    QByteArray points;
    Put16(points, 10);
    for (int i = 0; i < 2; ++i)
        for (auto [x, y] : {std::pair{10, 10}, {90, 10}, {90, 90}, {10, 90}, {10, 10}}) {
            Put16(points, static_cast<uint16_t>(x));
            Put16(points, static_cast<uint16_t>(y));
        }
    for (auto [mode, middle] : {std::pair{1, kWhite}, {2, kBlue}}) {
        Wmf w(QRect(0, 0, 100, 100));
        NullPenSolidBrush(w, kBlue).Add(kPolyFillMode, {mode}).Add(kPolygon, {}, points);
        const QImage image = PlayWmf(w.Bytes(), 100, 100);
        EXPECT_EQ(image.pixel(50, 50), middle) << "mode " << mode;
    }
}

TEST(MetafilePlayerTest, RectangleWithReversedCornersIsDrawn) {
    Emf e(100, 100);
    e.Add(39, {1, 0, static_cast<int32_t>(Ref(kGreen)), 0})
        .Add(37, {1})
        .Add(37, {int32_t(0x80000008)});
    e.Add(43, {80, 90, 20, 10});  // right, bottom, left, top
    const QImage image = PlayEmf(e.Bytes(), 100, 100);
    EXPECT_EQ(image.pixel(50, 50), kGreen);
    EXPECT_EQ(image.pixel(5, 5), kWhite);
}

// EMR_STRETCHDIBITS of a 4 × 2 bitmap onto 8 × 8 pixels a bitmap pixel.
QByteArray StretchDibits(int bits, int compression, const QByteArray& data,
                         const std::vector<QRgb>& table) {
    QByteArray info;
    for (uint32_t v : {40u, 4u, 2u}) Put32(info, v);
    Put16(info, 1);
    Put16(info, static_cast<uint16_t>(bits));
    for (uint32_t v : {static_cast<uint32_t>(compression), static_cast<uint32_t>(data.size()), 0u,
                       0u, static_cast<uint32_t>(table.size()), 0u})
        Put32(info, v);
    for (QRgb c : table) Put32(info, c & 0xFFFFFF);
    const int32_t offBmi = 80, offBits = 80 + info.size();
    Emf e(32, 16);
    e.Add(81,
          {0, 0, 31, 15, 0, 0, 0, 0, 4, 2, offBmi, static_cast<int32_t>(info.size()), offBits,
           static_cast<int32_t>(data.size()), 0, 0x00CC0020, 32, 16},
          info + data);
    return e.Bytes();
}

TEST(MetafilePlayerTest, RunLengthEncodedBitmapsDecodeExactly) {
    const std::vector<QRgb> table = {kWhite, kRed, kGreen, kBlue};
    // Bottom row first: red red green green / (top) blue, then a literal
    // run white red blue.
    const QByteArray rle8(
        "\x02\x01\x02\x02\x00\x00"
        "\x01\x03\x00\x03\x00\x01\x03\x00"
        "\x00\x01",
        16);
    const QByteArray rle4(
        "\x02\x11\x02\x22\x00\x00"
        "\x01\x30\x00\x03\x01\x30"
        "\x00\x01",
        14);
    for (auto [name, bytes] : {std::pair{"RLE8", StretchDibits(8, 1, rle8, table)},
                               {"RLE4", StretchDibits(4, 2, rle4, table)}}) {
        SCOPED_TRACE(name);
        const QImage image = PlayEmf(bytes, 32, 16);
        const QRgb expected[2][4] = {{kBlue, kWhite, kRed, kBlue}, {kRed, kRed, kGreen, kGreen}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(image.pixel(8 * x + 4, 8 * y + 4), expected[y][x]) << x << ", " << y;
    }
}

// A 2 × 2 bitmap of every depth and layout the players read, each the same
// four colours: red, green (top row), blue, white (bottom row).
TEST(MetafilePlayerTest, BitmapsOfEveryDepthDecodeTheSameColours) {
    struct Case {
        const char* name;
        int bits;
        int compression;
        bool topDown;
        QByteArray extra;  // colour table or masks
        QByteArray rows;   // as stored: bottom row first unless top-down
    };
    const auto table = [](std::initializer_list<QRgb> colours) {
        QByteArray t;
        for (QRgb c : colours) Put32(t, c & 0xFFFFFF);
        return t;
    };
    const QByteArray masks565 = [] {
        QByteArray m;
        for (uint32_t v : {0xF800u, 0x07E0u, 0x001Fu}) Put32(m, v);
        return m;
    }();
    const Case cases[] = {
        {"1-bit", 1, 0, false, table({kRed, kWhite}), QByteArray("\0\0\0\0\x40\0\0\0", 8)},
        {"4-bit", 4, 0, false, table({kRed, kGreen, kBlue, kWhite}),
         QByteArray("\x23\0\0\0\x01\0\0\0", 8)},
        {"8-bit top-down", 8, 0, true, table({kRed, kGreen, kBlue, kWhite}),
         QByteArray("\0\x01\0\0\x02\x03\0\0", 8)},
        {"16-bit 5-5-5", 16, 0, false, {}, QByteArray("\x1f\x00\xff\x7f\x00\x7c\xe0\x03", 8)},
        {"16-bit 5-6-5 fields", 16, 3, false, masks565,
         QByteArray("\x1f\0\xff\xff\0\xf8\xe0\x07", 8)},
        {"24-bit",
         24,
         0,
         false,
         {},
         QByteArray("\xff\0\0\xff\xff\xff\0\0"
                    "\0\0\xff\0\xff\0\0\0",
                    16)},
        {"32-bit",
         32,
         0,
         false,
         {},
         QByteArray("\xff\0\0\0\xff\xff\xff\0"
                    "\0\0\xff\0\0\xff\0\0",
                    16)},
    };
    const QRgb expected[2][2] = {{kRed, kGreen}, {kBlue, kWhite}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 1-bit and 4-bit tables hold fewer colours: their own expectations.
        QByteArray info;
        for (int32_t v : {40, 2, c.topDown ? -2 : 2}) Put32(info, static_cast<uint32_t>(v));
        Put16(info, 1);
        Put16(info, static_cast<uint16_t>(c.bits));
        for (uint32_t v :
             {static_cast<uint32_t>(c.compression), static_cast<uint32_t>(c.rows.size()), 0u, 0u,
              c.bits <= 8 ? static_cast<uint32_t>(c.extra.size() / 4) : 0u, 0u})
            Put32(info, v);
        info += c.extra;
        Emf e(16, 16);
        e.Add(81,
              {0, 0, 15, 15, 0, 0, 0, 0, 2, 2, 80, static_cast<int32_t>(info.size()),
               static_cast<int32_t>(80 + info.size()), static_cast<int32_t>(c.rows.size()), 0,
               0x00CC0020, 16, 16},
              info + c.rows);
        const QImage image = PlayEmf(e.Bytes(), 16, 16);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                QRgb want = expected[y][x];
                if (c.bits == 1) want = (y == 0 && x == 1) ? kWhite : kRed;
                EXPECT_EQ(image.pixel(8 * x + 4, 8 * y + 4), want) << x << ", " << y;
            }
    }
}

// EMR_STRETCHDIBITS of bitmap as a 24-bit DIB onto the logical rectangle
// dest under the raster operation rop.
Emf& AddBitmap(Emf& e, QRect dest, const QImage& bitmap, uint32_t rop) {
    const int w = bitmap.width(), h = bitmap.height(), stride = (3 * w + 3) / 4 * 4;
    QByteArray info;
    for (int32_t v : {40, w, h}) Put32(info, static_cast<uint32_t>(v));
    Put16(info, 1);
    Put16(info, 24);
    for (uint32_t v : {0u, static_cast<uint32_t>(stride * h), 0u, 0u, 0u, 0u}) Put32(info, v);
    QByteArray bits;
    for (int y = h - 1; y >= 0; --y) {  // bottom row first
        QByteArray row;
        for (int x = 0; x < w; ++x) {
            const QRgb c = bitmap.pixel(x, y);
            row.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        }
        row.resize(stride, '\0');
        bits += row;
    }
    return e.Add(81,
                 {dest.left(), dest.top(), dest.right(), dest.bottom(), dest.left(), dest.top(), 0,
                  0, w, h, 80, static_cast<int32_t>(info.size()),
                  static_cast<int32_t>(80 + info.size()), static_cast<int32_t>(bits.size()), 0,
                  static_cast<int32_t>(rop), dest.width(), dest.height()},
                 info + bits);
}

QImage Plain(QSize size, QRgb colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(MetafilePlayerTest, RasterOperationsCombineSourceAndPicture) {
    // A green ground; a 1 \xd7 1 bitmap of red (0xFF0000) blitted over it.
    struct Case {
        uint32_t rop;
        QRgb result;
    } cases[] = {
        {0x00CC0020, kRed},               // SRCCOPY
        {0x00EE0086, qRgb(255, 255, 0)},  // SRCPAINT: red | green
        {0x008800C6, qRgb(0, 0, 0)},      // SRCAND: red & green
        {0x00660046, qRgb(255, 255, 0)},  // SRCINVERT: red ^ green
        {0x00F00021, kBlue},              // PATCOPY: the blue brush
        {0x00000042, qRgb(0, 0, 0)},      // BLACKNESS
        {0x00FF0062, kWhite},             // WHITENESS
        {0x00550009, qRgb(255, 0, 255)},  // DSTINVERT
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rop);
        Emf e(16, 16);
        e.Add(39, {1, 0, static_cast<int32_t>(Ref(kGreen)), 0})
            .Add(37, {1})
            .Add(37, {int32_t(0x80000008)});
        e.Add(43, {0, 0, 16, 16});
        e.Add(39, {2, 0, static_cast<int32_t>(Ref(kBlue)), 0}).Add(37, {2});
        AddBitmap(e, QRect(4, 4, 8, 8), Plain(QSize(1, 1), kRed), c.rop);
        const QImage image = PlayEmf(e.Bytes(), 16, 16);
        EXPECT_EQ(image.pixel(8, 8), 0xFF000000u | c.result);
        EXPECT_EQ(image.pixel(1, 1), kGreen);
    }
}

TEST(MetafilePlayerTest, BitmapsCoverWholePixels) {
    // 0.99 pixels a unit: a destination of 32 units from x = 1 runs from
    // 0.99 to 32.67, whole pixels 1 to 32: a 32-pixel bitmap of red and blue
    // halves is copied pixel for pixel, where it would shrink to 31.7 pixels
    // and blend at its middle. The next, from x = 33, takes pixels 33 to 63:
    // tiles that meet (LibreOffice paints a pattern fill as tiles, an ORed
    // mask and an ANDed image each) leave neither a gap nor an overlap.
    QImage halves = Plain(QSize(32, 32), kRed);
    for (int y = 0; y < 32; ++y)
        for (int x = 16; x < 32; ++x) halves.setPixel(x, y, kBlue);
    Emf e(100, 40);
    e.Add(17, {8}).Add(9, {100, 100}).Add(11, {99, 99});
    for (const int x : {1, 33}) {
        AddBitmap(e, QRect(x, 1, 32, 32), Plain(QSize(1, 1), kWhite), 0x00EE0086);  // SRCPAINT
        AddBitmap(e, QRect(x, 1, 32, 32), halves, 0x008800C6);                      // SRCAND
    }
    const QImage image = PlayEmf(e.Bytes(), 100, 40);
    for (int x = 0; x < 33; ++x)
        EXPECT_EQ(image.pixel(x, 16), x < 1 ? kWhite : x <= 16 ? kRed : kBlue) << x;
    EXPECT_EQ(image.pixel(33, 16), kRed);
    EXPECT_EQ(image.pixel(63, 16), kBlue);
    EXPECT_EQ(image.pixel(64, 16), kWhite);
}

TEST(MetafilePlayerTest, PenLinesRunThroughPixelCentres) {
    // A line along y = 10 from x = 2 to 18, through the middle of pixel row
    // 10: a pixel-wide pen fills that row alone, from pixel 2 to 17; a pen 3
    // pixels wide fills rows 9 to 11, each wholly.
    struct Case {
        int width;
        int top, bottom;  // the rows filled at x = 10
    } cases[] = {{0, 10, 10}, {1, 10, 10}, {3, 9, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Emf e(24, 24);
        e.Add(38, {1, 0, c.width, 0, 0}).Add(37, {1});
        e.Add(27, {2, 10}).Add(54, {18, 10});
        const QImage image = PlayEmf(e.Bytes(), 24, 24);
        for (int y = 4; y < 18; ++y) {
            const QRgb black = qRgb(0, 0, 0);
            EXPECT_EQ(image.pixel(10, y), y >= c.top && y <= c.bottom ? black : kWhite) << y;
        }
        if (c.width <= 1) {
            EXPECT_EQ(image.pixel(2, 10), qRgb(0, 0, 0));
            EXPECT_EQ(image.pixel(17, 10), qRgb(0, 0, 0));
            EXPECT_EQ(image.pixel(18, 10), kWhite) << "the last point is left out";
        }
    }
}

TEST(MetafilePlayerTest, WideCreatePenDrawsSolidWhateverItsStyle) {
    // PS_DASH, 8 units wide: a solid line; 1 unit wide: dashes.
    for (auto [width, solid] : {std::pair{8, true}, {1, false}}) {
        SCOPED_TRACE(width);
        Emf e(200, 40);
        e.Add(38, {1, 1, width, 0, 0}).Add(37, {1});
        e.Add(27, {0, 20}).Add(54, {200, 20});
        const QImage image = PlayEmf(e.Bytes(), 200, 40);
        // Columns that the line darkens anywhere near its row.
        int drawn = 0;
        for (int x = 0; x < 200; ++x) {
            bool dark = false;
            for (int y = 16; y <= 24; ++y) dark |= qGray(image.pixel(x, y)) < 160;
            drawn += dark;
        }
        if (solid) {
            EXPECT_GT(drawn, 195);
        } else {
            EXPECT_GT(drawn, 100);
            EXPECT_LT(drawn, 180);
        }
    }
}

TEST(MetafilePlayerTest, HatchBrushDrawsLinesOverTheBackground) {
    Emf e(64, 64);
    e.Add(25, {static_cast<int32_t>(Ref(kBlue))}).Add(18, {2});          // OPAQUE, blue
    e.Add(39, {1, 2, static_cast<int32_t>(Ref(kRed)), 4}).Add(37, {1});  // HS_CROSS
    e.Add(37, {int32_t(0x80000008)}).Add(43, {0, 0, 64, 64});
    const QImage image = PlayEmf(e.Bytes(), 64, 64);
    const int red = CountNear(image, image.rect(), kRed);
    const int blue = CountNear(image, image.rect(), kBlue);
    // One line across and one down every 8 pixels: 15 of 64 pixels red.
    EXPECT_GT(red, 64 * 64 / 8);
    EXPECT_LT(red, 64 * 64 / 3);
    EXPECT_GT(blue, 64 * 64 / 2);
    // A row that holds a horizontal line is red all along.
    int fullRows = 0;
    for (int y = 0; y < 64; ++y) fullRows += CountNear(image, QRect(0, y, 64, 1), kRed) == 64;
    EXPECT_EQ(fullRows, 8);
}

TEST(MetafilePlayerTest, WindowAndViewportMapOntoTheFrame) {
    // MM_ANISOTROPIC: a window of 1000 × 1000 onto a viewport of 100 × 50.
    Emf e(100, 50);
    e.Add(17, {8}).Add(9, {1000, 1000}).Add(11, {100, 50});
    e.Add(39, {1, 0, static_cast<int32_t>(Ref(kRed)), 0})
        .Add(37, {1})
        .Add(37, {int32_t(0x80000008)});
    e.Add(43, {0, 0, 500, 1000});
    const QImage image = PlayEmf(e.Bytes(), 100, 50);
    EXPECT_EQ(image.pixel(25, 25), kRed);
    EXPECT_EQ(image.pixel(75, 25), kWhite);
}

// XFORM as the EMF records store it: six floats.
QByteArray XForm(float m11, float m12, float m21, float m22, float dx, float dy) {
    QByteArray x;
    for (float f : {m11, m12, m21, m22, dx, dy}) {
        char d[4];
        qToLittleEndian(f, d);
        x.append(d, 4);
    }
    return x;
}

TEST(MetafilePlayerTest, WorldTransformsComposeInTheirOrder) {
    // A 10 × 10 square at the origin, after: scale by 4 then move by
    // (50, 0) -- or the other way round, which moves it by 200.
    const QByteArray scale = XForm(4, 0, 0, 4, 0, 0);
    const QByteArray move = XForm(1, 0, 0, 1, 50, 0);
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, QByteArray>> records;  // type, XFORM (+ mode)
        QRect square;                                          // where it lands
    };
    const auto mode = [](QByteArray x, int32_t m) {
        Put32(x, static_cast<uint32_t>(m));
        return x;
    };
    const Case cases[] = {
        {"set", {{35, scale}}, QRect(0, 0, 40, 40)},
        {"right multiply: the new one applies after",
         {{35, scale}, {36, mode(move, 3)}},
         QRect(50, 0, 40, 40)},
        {"left multiply: the new one applies first",
         {{35, scale}, {36, mode(move, 2)}},
         QRect(200, 0, 40, 40)},
        {"identity", {{35, scale}, {36, mode(move, 1)}}, QRect(0, 0, 10, 10)},
        {"refused: cannot be inverted", {{35, XForm(0, 0, 0, 0, 5, 5)}}, QRect(0, 0, 10, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Emf e(260, 60);
        e.Add(39, {1, 0, static_cast<int32_t>(Ref(kRed)), 0})
            .Add(37, {1})
            .Add(37, {int32_t(0x80000008)});
        for (const auto& [type, data] : c.records) e.Add(type, {}, data);
        e.Add(43, {0, 0, 10, 10});
        const QImage image = PlayEmf(e.Bytes(), 260, 60);
        EXPECT_EQ(image.pixel(c.square.center()), kRed);
        EXPECT_EQ(CountNear(image, image.rect(), kRed), c.square.width() * c.square.height());
    }
}

TEST(MetafilePlayerTest, BackgroundBeyondTheBoxDoesNotShrinkTheDrawing) {
    // The box is 100..300 × 100..200; a background overhangs it on every
    // side and a red square fills its left half.
    Wmf w(QRect(100, 100, 200, 100));
    w.Add(kSetWindowOrg, {100, 100}).Add(kSetWindowExt, {100, 200});
    NullPenSolidBrush(w, kBlue).Add(kRectangle, {400, 500, 0, 0});
    w.Add(kCreateBrush, {0, static_cast<int>(Ref(kRed)), 0, 0}).Add(kSelectObject, {2});
    w.Add(kRectangle, {200, 200, 100, 100});
    const QImage image = PlayWmf(w.Bytes(), 200, 100);
    EXPECT_EQ(image.pixel(2, 50), kRed);
    EXPECT_EQ(image.pixel(97, 50), kRed);
    EXPECT_EQ(image.pixel(103, 50), kBlue);
    EXPECT_EQ(image.pixel(197, 97), kBlue);
}

TEST(MetafilePlayerTest, EmbeddedEmfIsDrawnInsteadOfTheWmfRecords) {
    Emf inner(96, 48);
    inner.Add(39, {1, 0, static_cast<int32_t>(Ref(kGreen)), 0})
        .Add(37, {1})
        .Add(37, {int32_t(0x80000008)});
    inner.Add(43, {0, 0, 96, 48});
    const QByteArray emf = inner.Bytes();
    Wmf w;
    // The EMF in two MFCOMMENT chunks.
    const int half = static_cast<int>(emf.size() / 2);
    for (int part = 0; part < 2; ++part) {
        const QByteArray chunk = emf.mid(part * half, part ? -1 : half);
        QByteArray data;
        Put32(data, 0x43464D57);
        Put32(data, 1);
        Put32(data, 0x10000);
        Put16(data, 0);
        Put32(data, 0);
        Put32(data, 2);
        Put32(data, static_cast<uint32_t>(chunk.size()));
        Put32(data, static_cast<uint32_t>(emf.size() - part * half - chunk.size()));
        Put32(data, static_cast<uint32_t>(emf.size()));
        w.Add(kEscape, {0x000F, static_cast<int>(data.size() + chunk.size())}, data + chunk);
    }
    NullPenSolidBrush(w, kRed).Add(kRectangle, {48, 96, 0, 0});
    EXPECT_EQ(PlayWmf(w.Bytes(), 96, 48).pixel(48, 24), kGreen);
    // Without the comments, the records.
    Wmf plain;
    NullPenSolidBrush(plain, kRed).Add(kRectangle, {48, 96, 0, 0});
    EXPECT_EQ(PlayWmf(plain.Bytes(), 96, 48).pixel(48, 24), kRed);
}

TEST(MetafilePlayerTest, StrokedPathStaysOpenUnlessClosed) {
    for (bool close : {false, true}) {
        SCOPED_TRACE(close);
        Emf e(100, 100);
        e.Add(38, {1, 0, 6, 0, static_cast<int32_t>(Ref(kRed))}).Add(37, {1});  // 6-unit red pen
        e.Add(37, {int32_t(0x80000004)});                                       // BLACK_BRUSH
        e.Add(59, {}).Add(27, {10, 10}).Add(54, {90, 10}).Add(54, {90, 90});
        if (close) e.Add(61, {});
        e.Add(60, {}).Add(64, {0, 0, 100, 100});
        const QImage image = PlayEmf(e.Bytes(), 100, 100);
        EXPECT_EQ(image.pixel(50, 10), kRed);
        EXPECT_EQ(image.pixel(90, 50), kRed);
        EXPECT_EQ(image.pixel(50, 50), close ? kRed : kWhite) << "the closing diagonal";
        EXPECT_EQ(image.pixel(70, 50), kWhite) << "a stroke is never filled";
    }
}

TEST(MetafilePlayerTest, ClippingLimitsWhatIsDrawn) {
    // An intersected rectangle, then a region that excludes its middle.
    QByteArray region;
    for (uint32_t v : {32u, 1u, 2u, 32u, 0u, 0u, 100u, 100u}) Put32(region, v);
    for (uint32_t v : {0u, 0u, 100u, 40u, 0u, 60u, 100u, 100u}) Put32(region, v);
    Emf e(100, 100);
    e.Add(39, {1, 0, static_cast<int32_t>(Ref(kBlue)), 0})
        .Add(37, {1})
        .Add(37, {int32_t(0x80000008)});
    e.Add(30, {20, 0, 80, 100});                                  // INTERSECTCLIPRECT
    e.Add(75, {static_cast<int32_t>(region.size()), 1}, region);  // EXTSELECTCLIPRGN, RGN_AND
    e.Add(43, {0, 0, 100, 100});
    e.Add(33, {}).Add(75, {0, 5}).Add(34, {-1});  // reset inside SAVEDC only
    e.Add(43, {-5, -5, 1, 1});
    const QImage image = PlayEmf(e.Bytes(), 100, 100);
    EXPECT_EQ(image.pixel(50, 20), kBlue);
    EXPECT_EQ(image.pixel(50, 50), kWhite);  // the region's gap
    EXPECT_EQ(image.pixel(10, 20), kWhite);  // outside the rectangle
    EXPECT_EQ(image.pixel(90, 80), kWhite);
    EXPECT_EQ(image.pixel(0, 0), kWhite);  // the clip came back with RESTOREDC
}

TEST(MetafilePlayerTest, SvgPatternFillIsDrawnAndTheOutlineKept) {
    const QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
        "<defs><pattern id=\"base\" width=\"20\" height=\"20\" patternUnits=\"userSpaceOnUse\">"
        "<rect width=\"10\" height=\"20\" fill=\"#ff0000\"/><rect x=\"10\" width=\"10\" "
        "height=\"20\" "
        "fill=\"#0000ff\"/></pattern><pattern id=\"p\" href=\"#base\"/></defs>"
        "<rect x=\"10\" y=\"10\" width=\"80\" height=\"80\" fill=\"url(#p)\" stroke=\"#00ff00\" "
        "stroke-width=\"4\"/></svg>";
    const QImage image = LoadPictureData(svg, QStringLiteral("pattern.svg")).Image();
    ASSERT_EQ(image.size(), QSize(100, 100));
    EXPECT_EQ(image.pixel(25, 50), kRed);   // 20..30: the tile's left half
    EXPECT_EQ(image.pixel(35, 50), kBlue);  // 30..40: its right half
    EXPECT_EQ(image.pixel(45, 50), kRed);
    EXPECT_EQ(image.pixel(10, 50), kGreen);  // the outline
    EXPECT_EQ(image.pixel(50, 10), kGreen);
    EXPECT_EQ(image.pixel(5, 5), kWhite);
}

}  // namespace
}  // namespace kolvara
