// kolvara-picture-grid: loads pictures through the program's own picture
// loader (through the sandboxed decoder helper) and compares them
// cell by cell, for bench/metafile_fidelity.py.
//
//   kolvara-picture-grid [--helper PROGRAM] render PICTURE OUT.png
//   kolvara-picture-grid [--helper PROGRAM] compare PICTURE REFERENCE ROWS...
//   kolvara-picture-grid [--helper PROGRAM] compare-in-corner PICTURE REFERENCE ROWS...
//
// compare-in-corner samples the reference over the metafile's exact size at
// 96 dpi (the header's frame or box, a fraction of a pixel off the
// picture's whole pixels) from its top left corner, where the fidelity
// bench has the office suite draw it.
//
// --helper draws metafiles with another build's decoder helper, to compare
// one drawing helper with another.
//
// compare samples both pictures by nearest neighbour at the centre of each
// cell of a grid of ROWS rows (columns in the candidate's proportions) over
// the whole picture, and prints "ROWS CELLS WITHIN" a line: WITHIN counts the
// cells whose red, green and blue all lie within 48 of the reference's.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/Error.h"
#include "convert/qt/DecoderProcess.h"
#include "convert/qt/PictureLoader.h"

namespace {

using namespace kolvara;

QRgb Sample(const QImage& image, int column, int columns, int row, int rows) {
    const int x =
        std::min(image.width() - 1, static_cast<int>((column + 0.5) * image.width() / columns));
    const int y =
        std::min(image.height() - 1, static_cast<int>((row + 0.5) * image.height() / rows));
    return image.pixel(x, y);
}

int Columns(const QImage& picture, int rows) {
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(rows) * picture.width() /
                                                    picture.height())));
}

// The reference's pixel at the centre of a cell of the grid over area.
QRgb SampleIn(const QImage& image, QRectF area, int column, int columns, int row, int rows) {
    const int x = std::clamp(static_cast<int>(area.x() + (column + 0.5) * area.width() / columns),
                             0, image.width() - 1);
    const int y = std::clamp(static_cast<int>(area.y() + (row + 0.5) * area.height() / rows), 0,
                             image.height() - 1);
    return image.pixel(x, y);
}

// The size of a metafile's frame (EMF) or box (WMF) in millimetres.
QSizeF SizeInMillimetres(const char* path) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = file.read(40);
    if (head.size() < 40) return {};
    const auto i32 = [&](int at) { return qFromLittleEndian<qint32>(head.constData() + at); };
    const auto i16 = [&](int at) { return qFromLittleEndian<qint16>(head.constData() + at); };
    if (head.startsWith("\xd7\xcd\xc6\x9a")) {
        const double inch = qFromLittleEndian<quint16>(head.constData() + 14);
        if (inch <= 0) return {};
        return QSizeF(std::abs(i16(10) - i16(6)) * 25.4 / inch,
                      std::abs(i16(12) - i16(8)) * 25.4 / inch);
    }
    return QSizeF(std::abs(i32(32) - i32(24)) / 100.0, std::abs(i32(36) - i32(28)) / 100.0);
}

// The cells of a grid of `rows` rows whose colours agree within 48, the
// reference sampled over area.
int Within(const QImage& picture, const QImage& reference, QRectF area, int rows) {
    const int columns = Columns(picture, rows);
    int within = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const QRgb a = Sample(picture, c, columns, r, rows);
            const QRgb b = SampleIn(reference, area, c, columns, r, rows);
            within += std::abs(qRed(a) - qRed(b)) <= 48 && std::abs(qGreen(a) - qGreen(b)) <= 48 &&
                      std::abs(qBlue(a) - qBlue(b)) <= 48;
        }
    }
    return within;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    LoadOptions options;
    if (argc > 2 && std::strcmp(argv[1], "--helper") == 0) {
        options.helper = QString::fromLocal8Bit(argv[2]);
        argv += 2;
        argc -= 2;
    }
    if (argc < 4) {
        std::fprintf(
            stderr,
            "usage: %s render PICTURE OUT.png | compare[-in-corner] PICTURE REFERENCE ROWS...\n",
            argv[0]);
        return 2;
    }
    try {
        const QImage picture = LoadPicture(QByteArray(argv[2]), options).Image();
        if (std::strcmp(argv[1], "render") == 0)
            return picture.save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
        const QImage reference = LoadPicture(QByteArray(argv[3]), options).Image();
        std::vector<int> rowsList;
        for (int i = 4; i < argc; ++i) rowsList.push_back(std::max(1, std::atoi(argv[i])));
        QRectF area(0, 0, reference.width(), reference.height());
        if (std::strcmp(argv[1], "compare-in-corner") == 0) {
            const QSizeF mm = SizeInMillimetres(argv[2]);
            if (mm.isValid()) area = QRectF(0, 0, mm.width() * 96 / 25.4, mm.height() * 96 / 25.4);
        }
        std::vector<int> best;
        for (const int rows : rowsList) best.push_back(Within(picture, reference, area, rows));
        for (size_t i = 0; i < rowsList.size(); ++i)
            std::printf("%d %d %d\n", rowsList[i], rowsList[i] * Columns(picture, rowsList[i]),
                        best[i]);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
