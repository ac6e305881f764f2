// kolvara-picture-grid: loads pictures through the program's own picture
// loader (metafiles and SVG through the sandboxed helper) and compares them
// cell by cell, for bench/metafile_fidelity.py.
//
//   kolvara-picture-grid [--helper PROGRAM] render PICTURE OUT.png
//   kolvara-picture-grid [--helper PROGRAM] compare PICTURE REFERENCE ROWS...
//   kolvara-picture-grid [--helper PROGRAM] compare-on-page PICTURE REFERENCE ROWS...
//
// compare-on-page takes from the reference only the picture's own size at
// its centre: an office suite renders a metafile in the middle of a page.
// Where exactly, to the pixel, depends on how it rounds the metafile's size
// and place, so the part taken is the one that agrees best of those one
// pixel either way of the centre (the same for every picture compared).
//
// --helper draws metafiles with another build's kolvara-metafile, to compare
// one drawing helper with another.
//
// compare samples both pictures by nearest neighbour at the centre of each
// cell of a grid of ROWS rows (columns in the candidate's proportions) over
// the whole picture, and prints "ROWS CELLS WITHIN" a line: WITHIN counts the
// cells whose red, green and blue all lie within 48 of the reference's.
#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/Error.h"
#include "convert/qt/MetafileProcess.h"
#include "convert/qt/PictureLoader.h"

namespace {

using namespace kolvara;

QRgb Sample(const QImage& image, int column, int columns, int row, int rows) {
    const int x = std::min(image.width() - 1, static_cast<int>((column + 0.5) * image.width() / columns));
    const int y = std::min(image.height() - 1, static_cast<int>((row + 0.5) * image.height() / rows));
    return image.pixel(x, y);
}

int Columns(const QImage& picture, int rows) {
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(rows) * picture.width() / picture.height())));
}

// The cells of a grid of `rows` rows whose colours agree within 48.
int Within(const QImage& picture, const QImage& reference, int rows) {
    const int columns = Columns(picture, rows);
    int within = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const QRgb a = Sample(picture, c, columns, r, rows);
            const QRgb b = Sample(reference, c, columns, r, rows);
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
    if (argc > 2 && std::strcmp(argv[1], "--helper") == 0) {
        SetMetafileHelperProgram(QString::fromLocal8Bit(argv[2]));
        argv += 2;
        argc -= 2;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s render PICTURE OUT.png | compare[-on-page] PICTURE REFERENCE ROWS...\n", argv[0]);
        return 2;
    }
    try {
        const QImage picture = LoadPicture(QByteArray(argv[2])).Image();
        if (std::strcmp(argv[1], "render") == 0) return picture.save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
        const QImage reference = LoadPicture(QByteArray(argv[3])).Image();
        const bool onPage = std::strcmp(argv[1], "compare-on-page") == 0 &&
                            reference.width() >= picture.width() + 2 && reference.height() >= picture.height() + 2;
        std::vector<int> rowsList;
        for (int i = 4; i < argc; ++i) rowsList.push_back(std::max(1, std::atoi(argv[i])));
        std::vector<int> best(rowsList.size(), -1);
        for (int dy = onPage ? -1 : 0; dy <= (onPage ? 1 : 0); ++dy) {
            for (int dx = onPage ? -1 : 0; dx <= (onPage ? 1 : 0); ++dx) {
                const QImage part = onPage ? reference.copy((reference.width() - picture.width()) / 2 + dx,
                                                            (reference.height() - picture.height()) / 2 + dy,
                                                            picture.width(), picture.height())
                                           : reference;
                std::vector<int> got;
                for (const int rows : rowsList) got.push_back(Within(picture, part, rows));
                if (got.back() > best.back()) best = got;
            }
        }
        for (size_t i = 0; i < rowsList.size(); ++i)
            std::printf("%d %d %d\n", rowsList[i], rowsList[i] * Columns(picture, rowsList[i]), best[i]);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
