/*
 * Feeds the picture loader sound, mislabelled, damaged and oversized files and checks the pixels
 * it returns or the exact Japanese message it throws. Small builders assemble PNG, ICO, BMP, gzip
 * and SVG bytes by hand where a test needs a header or a combination that Qt's writers do not
 * give; tables of cases then run them through the fixture's checks, several of them both from a
 * path and from memory. The files under kData are read and left unchanged. Memory use is measured
 * apart, by running the converter as a child process and comparing its peak with that of a small
 * ordinary picture.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/Error.h"
#include "convert/qt/PictureLoader.h"
#include "decoder/Protocol.h"
#include "decoder/qt/DecoderReason.h"
#include "gui/PictureLoaderFixture.h"
#include "support/Unprivileged.h"

namespace kolvara {
namespace {

using namespace test;

// Gives these tests a suite name of their own; the fixture's members are used unchanged.
class PictureLoaderTest : public PictureLoaderFixture {};

// Joins single-image icon files into one icon file with all their images.
QByteArray JoinIcons(const std::vector<QByteArray>& icons) {
    // An icon file is a 6-byte header, one 16-byte entry per image, then the image data. For two
    // icons the directory takes 6 + 16 * 2 = 38 bytes, so the first image starts at 38 and the
    // second at 38 plus the first one's size.
    const int count = static_cast<int>(icons.size());
    QByteArray directory(6 + 16 * count, '\0');
    qToLittleEndian<quint16>(1, directory.data() + 2);
    qToLittleEndian<quint16>(static_cast<quint16>(count), directory.data() + 4);
    QByteArray images;
    for (int i = 0; i < count; ++i) {
        const QByteArray& icon = icons[i];
        QByteArray entry = icon.mid(6, 16);
        // The image's old position has to be read before the next statement overwrites it in the
        // entry.
        const quint32 offset = qFromLittleEndian<quint32>(entry.constData() + 12);
        // images does not hold this icon's data yet, so its current size is where that data will
        // start after the directory.
        qToLittleEndian<quint32>(static_cast<quint32>(directory.size() + images.size()),
                                 entry.data() + 12);
        directory.replace(6 + 16 * i, 16, entry);
        // Takes everything up to the end of the file, which is right just because each input holds
        // a single image.
        images += icon.mid(offset);
    }
    return directory + images;
}

// The CRC-32 that both PNG chunks and gzip trailers use, computed bit by bit without a table. 0u -
// (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is applied
// without a branch.
quint32 Crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // Without the cast, a byte such as 0x89 would be sign-extended where char is signed and
        // would disturb the upper 24 bits.
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length counts the data alone, while the checksum covers type and data. An IHDR with its 13
// bytes of data thus has length 13 and takes 4 + 4 + 13 + 4 = 25 bytes. Both numbers are
// big-endian.
QByteArray PngChunk(const QByteArray& type, const QByteArray& data) {
    QByteArray length(4, '\0');
    qToBigEndian(static_cast<quint32>(data.size()), length.data());
    QByteArray crc(4, '\0');
    qToBigEndian(Crc32(type + data), crc.data());
    return length + type + data + crc;
}

// A PNG whose IHDR announces width × height, followed by a little image data
// (too little for any row) and the end chunk.
QByteArray PngAnnouncing(quint32 width, quint32 height) {
    // Bytes 10 to 12 (compression, filter, interlace) stay zero, the standard choices. With valid
    // checksums and fields, nothing but the announced size and the short data sets this file apart
    // from an ordinary PNG.
    QByteArray fields(13, '\0');
    qToBigEndian(width, fields.data());
    qToBigEndian(height, fields.data() + 4);
    fields[8] = 8;  // bit depth
    fields[9] = 2;  // RGB
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", fields) +
           PngChunk("IDAT", QByteArray(16, '\0')) + PngChunk("IEND", {});
}

// bytes as a gzip file (an svgz): qCompress's deflate data between a gzip
// header and trailer.
QByteArray Gzip(const QByteArray& bytes) {
    const QByteArray zlib = qCompress(bytes, 9);  // 4-byte length, 2-byte header, data, Adler-32
    QByteArray trailer(8, '\0');
    qToLittleEndian(Crc32(bytes), trailer.data());
    qToLittleEndian(static_cast<quint32>(bytes.size()), trailer.data() + 4);
    // The header's length is given because it contains zero bytes. From qCompress's result 6 bytes
    // go at the front and 4 at the back: of 300 bytes, mid(6, 290) keeps bytes 6 to 295. The
    // trailer holds the checksum first and then the uncompressed size.
    return QByteArray("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + zlib.mid(6, zlib.size() - 10) + trailer;
}

// An SVG document: the root element's attributes and its content.
QByteArray Svg(const char* attributes, const char* content) {
    // The XML declaration and its line break are 39 bytes long, and SvgReadsNoFileButItself cuts
    // them off by that number, so a change to the first line must be made there too.
    return QByteArray(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" ") +
           attributes + ">\n" + content + "\n</svg>\n";
}

// A BMP file header and BITMAPINFOHEADER announcing width × height, 24 bits, no data.
QByteArray BmpHeader(qint32 width, qint32 height) {
    // 14 bytes of file header and 40 of BITMAPINFOHEADER; the pixel data would start at 54, right
    // where the file ends. A negative height is the format's way of saying that rows run from top
    // to bottom.
    QByteArray bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    qToLittleEndian<quint32>(54, bmp.data() + 10);
    qToLittleEndian<quint32>(40, bmp.data() + 14);
    qToLittleEndian(width, bmp.data() + 18);
    qToLittleEndian(height, bmp.data() + 22);
    qToLittleEndian<quint16>(1, bmp.data() + 26);
    qToLittleEndian<quint16>(24, bmp.data() + 28);
    return bmp;
}

// The limits are spelled out in the text, so a change of either in the program has to be repeated
// here. 40000 x 1 breaks the limit on a side; 10000 x 10000 keeps to it but exceeds the total.
std::string TooLargeMessage(const QString& path, int64_t width, int64_t height) {
    return "ファイル " + path.toStdString() + " の画像は大きすぎます（幅 " + std::to_string(width) +
           " x 高さ " + std::to_string(height) +
           "）。処理できるのは一辺 32767 ピクセル、合計 67108864 ピクセルまでです";
}

TEST_F(PictureLoaderTest, EveryFormatLoadsByExtensionAndByContent) {
    const QImage gradient = Gradient(5, 3);
    std::vector<Probe> gradientProbes;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) gradientProbes.push_back({x, y, gradient.pixel(x, y)});

    // JPEG is lossy: two flat halves, probed away from the edge between them.
    QImage halves = Solid(32, 16, qRgb(220, 30, 40));
    // The colours meet at x = 16, a block boundary in JPEG, and the probes at x = 4 and x = 27 lie
    // well inside their halves.
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; ++x) halves.setPixel(x, y, qRgb(20, 60, 210));
    const std::vector<Probe> halvesProbes = {{4, 8, qRgb(220, 30, 40)}, {27, 8, qRgb(20, 60, 210)}};
    const QByteArray jpeg = Encode(halves, "JPEG", 95);

    // One inch by half an inch at 96 dpi; the view box is scaled onto it, and
    // what nothing covers is white.
    const QByteArray svg =
        Svg("width=\"1in\" height=\"0.5in\" viewBox=\"0 0 64 32\"",
            "<rect width=\"32\" height=\"32\" fill=\"#dc1e28\"/>"
            "<rect x=\"48\" y=\"16\" width=\"16\" height=\"16\" fill=\"#143cd2\"/>");
    // The 64 x 32 view box is scaled by 1.5 onto 96 x 48 pixels. The first rectangle ends at x =
    // 48, so (47, 47) is its last pixel; the second starts at (72, 24), so (71, 23) is still white
    // and (73, 25) is coloured.
    const std::vector<Probe> svgProbes = {
        {10, 10, qRgb(220, 30, 40)},   {47, 47, qRgb(220, 30, 40)}, {60, 10, qRgb(255, 255, 255)},
        {71, 23, qRgb(255, 255, 255)}, {73, 25, qRgb(20, 60, 210)}, {95, 47, qRgb(20, 60, 210)}};

    struct Case {
        const char* name;
        QByteArray bytes;
        QSize size;
        std::vector<Probe> probes;
        int tolerance;
    };
    // Upper-case names show that the extension is matched without regard to case. WebP at quality
    // 100 is lossless in Qt's writer, so it can be held to tolerance 0 like PNG, while JPEG gets
    // 8.
    const std::vector<Case> cases = {
        {"gradient.png", Encode(gradient, "PNG"), {5, 3}, gradientProbes, 0},
        {"gradient.bmp", Encode(gradient, "BMP"), {5, 3}, gradientProbes, 0},
        {"gradient.ico", Encode(gradient, "ICO"), {5, 3}, gradientProbes, 0},
        {"gradient.tiff", Encode(gradient, "TIFF"), {5, 3}, gradientProbes, 0},
        {"GRADIENT.TIF", Encode(gradient, "TIFF"), {5, 3}, gradientProbes, 0},
        {"gradient.webp", Encode(gradient, "WEBP", 100), {5, 3}, gradientProbes, 0},
        {"halves.jpg", jpeg, {32, 16}, halvesProbes, 8},
        {"halves.jpeg", jpeg, {32, 16}, halvesProbes, 8},
        {"HALVES.JPG", jpeg, {32, 16}, halvesProbes, 8},
        {"still.gif",
         ReadAll(kData + "/still.gif"),
         {6, 3},
         {{0, 0, qRgb(255, 0, 0)}, {3, 2, qRgb(0, 0, 255)}, {5, 1, qRgb(255, 255, 255)}},
         0},
        // Left half empty: the frame, not the drawn bounds, is the picture.
        {"rect.emf",
         ReadAll(kData + "/rect.emf"),
         {96, 48},
         {{10, 24, qRgb(255, 255, 255)},
          {40, 5, qRgb(255, 255, 255)},
          {72, 24, qRgb(0x12, 0x34, 0x56)},
          {94, 46, qRgb(0x12, 0x34, 0x56)}},
         0},
        {"drawing.svg", svg, {96, 48}, svgProbes, 0},
        {"DRAWING.SVG", svg, {96, 48}, svgProbes, 0},
        {"drawing.svgz", Gzip(svg), {96, 48}, svgProbes, 0},
        {"rect.wmf",
         ReadAll(kData + "/rect.wmf"),
         {96, 48},
         {{10, 24, qRgb(0x20, 0x40, 0x60)},
          {2, 2, qRgb(0x20, 0x40, 0x60)},
          {72, 24, qRgb(0xC0, 0x80, 0x00)},
          {94, 46, qRgb(0xC0, 0x80, 0x00)}},
         0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ExpectPicture(Write(c.name, c.bytes), c.size, c.probes, c.tolerance);
        // Without an extension, or with a name ending in a dot, the content decides.
        ExpectPicture(Write(QStringLiteral("plain%1").arg(i), c.bytes), c.size, c.probes,
                      c.tolerance);
        // The index keeps the names apart, so a failure's trace tells which case it belongs to.
        ExpectPicture(Write(QStringLiteral("dotted%1.").arg(i), c.bytes), c.size, c.probes,
                      c.tolerance);
        // Bytes held in memory, as pasted: the content decides too.
        ExpectPictureData(c.bytes, c.size, c.probes, c.tolerance);
    }
}

TEST_F(PictureLoaderTest, ExtensionOutsideTableIsRefusedBeforeTheFileIsOpened) {
    struct Case {
        const char* name;
        const char* extension;
    } cases[] = {{"scan.PSD", "PSD"},
                 {"scan.xcf", "xcf"},
                 {"logo.jp2", "jp2"},
                 {"photo.png.bak", "bak"},
                 {"dir.png/scan.Psd", "Psd"}};
    // The extension has to come from the last part of the path: in dir.png/scan.Psd the folder's
    // .png must not count.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("dir.png"));
    const QByteArray tiff = Encode(Gradient(2, 2), "TIFF");
    for (const auto& c : cases) {
        // The message quotes the extension as it was typed, "PSD" and "Psd" included, without
        // changing its case.
        const std::string expected =
            std::string("拡張子 .") + c.extension + " の画像形式は処理できません";
        // A picture that Qt could read is refused all the same; so is a file
        // that is not there.
        EXPECT_EQ(ErrorOf(Write(c.name, tiff)), expected);
        // The folder "missing" does not exist, so opening first would give the message about a
        // file that cannot be opened instead of this one.
        EXPECT_EQ(ErrorOf(PathOf(QStringLiteral("missing/") + c.name)), expected);
    }
    // ".png" is a file name with the extension png.
    ExpectPicture(Write(".png", Encode(Gradient(2, 2), "PNG")), {2, 2}, {}, 0);
}

TEST_F(PictureLoaderTest, FilesThatCannotBeOpened) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.png"));
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder"));
    // Missing files, a missing folder and folders in place of files share one message, with an
    // extension and without, so the failed open is reported before any judgement of the content.
    for (const QString& path : {PathOf("missing.png"), PathOf("missing"), PathOf("none/x.jpg"),
                                PathOf("folder.png"), PathOf("folder")})
        EXPECT_EQ(ErrorOf(path), "ファイル " + path.toStdString() + " は開けません");
}

TEST_F(PictureLoaderTest, OnlyRegularFilesAreRead) {
    // A FIFO would block the open, a device would never end: both are refused
    // at once, as are links to them.
    const std::string fifo = PathOf("pipe.png").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A link named like a picture passes the extension check, so the refusal must come from what
    // the link leads to. The link "random" covers the way without an extension.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), PathOf("zero.png")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/urandom"), PathOf("random")));
    for (const QString& path :
         {PathOf("pipe.png"), PathOf("zero.png"), PathOf("random"), QStringLiteral("/dev/null")})
        EXPECT_EQ(ErrorOf(path), "ファイル " + path.toStdString() + " は開けません");
    // A link to a picture is read like the picture.
    ASSERT_TRUE(QFile::link(Write("real.png", Encode(Gradient(3, 2), "PNG")), PathOf("link.png")));
    ExpectPicture(PathOf("link.png"), {3, 2}, {}, 0);
}

TEST_F(PictureLoaderTest, NamesThatAreNotUtf8AreOpenedByTheirBytes) {
    // A Shift_JIS name from an old disk: "bad" + あ + "name.png".
    const QByteArray name = QByteArray("bad\x82\xa0name.png");
    // Joined as bytes: 0x82 0xA0 is not valid UTF-8, and decoding the name into a QString would
    // lose the bytes the file is really called by.
    const QByteArray path = QFile::encodeName(dir_.path()) + '/' + name;
    {
        QFile file;
        // QFile takes its names as QString, so the file is created through the system call.
        // AutoCloseHandle hands the descriptor to the QFile, and the end of the block closes it,
        // so the picture is complete before it is loaded.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        file.write(Encode(Gradient(5, 4), "PNG"));
    }
    const Picture picture = LoadPicture(path);
    EXPECT_EQ(picture.Width(), 5);
    EXPECT_EQ(picture.Height(), 4);
    ::unlink(path.constData());  // the temporary folder cannot name it to remove it
}

// Whether a message holds ASCII letters of its own: beyond the file name, the
// picture types' names and the "x" of a size, every word is Japanese.
bool HasForeignWords(std::string message, const std::string& file) {
    const auto erase = [&message](const std::string& what) {
        // An empty string is found at position 0 of any string and erasing it removes nothing, so
        // the loop below would not end. The DecoderReason test passes an empty file name.
        if (what.empty()) return;
        for (size_t at; (at = message.find(what)) != std::string::npos;)
            message.erase(at, what.size());
    };
    // The file name goes first: a path containing "PNG", say, would be broken up by the erasing of
    // the type names and then no longer be found as a whole.
    erase(file);
    // "JPEG XL" must stand before "JPEG", or erasing the shorter name would leave the letters XL
    // behind.
    for (const char* name : {"JPEG XL", "BMP", "ICO", "EMF", "WMF", "JPEG", "GIF", "PNG", "WebP",
                             "TIFF", "SVG", "HEIF", "AVIF", "XML", " x "})
        erase(name);
    // Compares with ASCII ranges directly. The bytes of Japanese characters in UTF-8 all have the
    // top bit set and so fall outside both ranges.
    return std::any_of(message.begin(), message.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

TEST(DecoderReason, EveryKindOfFailureHasAReasonOfOurOwn) {
    // The flag says whether a reason in words is expected. The first three errors still map to a
    // known failure, but its text is empty.
    const struct {
        QImageReader::ImageReaderError error;
        bool reason;
    } decoders[] = {{QImageReader::UnknownError, false},
                    {QImageReader::FileNotFoundError, false},
                    {QImageReader::DeviceError, false},
                    {QImageReader::UnsupportedFormatError, true},
                    {QImageReader::InvalidDataError, true}};
    for (const auto& d : decoders) {
        // Two different answers: no value means that the status is not a known failure, an empty
        // string that the failure is known but has nothing to add.
        const std::optional<std::string> reason =
            DecoderFailureReason(static_cast<int>(ReaderFailure(d.error)));
        ASSERT_TRUE(reason.has_value()) << d.error;
        EXPECT_EQ(!reason->empty(), d.reason) << d.error;
        EXPECT_FALSE(HasForeignWords(*reason, "")) << *reason;
    }
    // Every failure of the helper is told in our words.
    for (int status = 0; status < 256; ++status) {
        // An exit status is one byte, so the loop covers the whole range; statuses without a
        // meaning are passed over.
        if (const std::optional<std::string> reason = DecoderFailureReason(status)) {
            EXPECT_FALSE(HasForeignWords(*reason, "")) << *reason;
        }
    }
}

// The converter's run on a picture, as a process of its own: its exit status,
// its peak memory (KiB) and its last line on standard error.
struct ConverterRun {
    // The raw status from wait4, to be read through WIFEXITED and WEXITSTATUS. The initial -1 does
    // not count as a normal exit, so a run that could not be started fails the callers' checks.
    int status = -1;
    long peakKiB = 0;
    std::string lastLine;
};

ConverterRun RunConverter(const QString& picture) {
    const QString program = QCoreApplication::applicationDirPath() + "/kolvara-convert";
    QTemporaryDir scratch;
    // The strings are prepared before the fork, so the child makes nothing but system calls
    // between fork and exec and allocates no memory there.
    const std::string err = scratch.filePath("err").toStdString();
    const std::string converter = program.toStdString(), path = picture.toStdString();
    ConverterRun run;
    const pid_t pid = ::fork();
    // The child sends its standard error to the scratch file and becomes the converter. If exec
    // fails, _exit ends it at once, without running destructors or exit handlers that belong to
    // the parent; otherwise it would remove the scratch folder and carry on with the tests.
    if (pid == 0) {
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::execl(converter.c_str(), converter.c_str(), "-o", "/dev/null", path.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, including descendants it has waited for.
    // getrusage for children would give the largest peak of all runs so far, and one costly file
    // would spoil the later measurements.
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
    run.status = status;
    run.peakKiB = usage.ru_maxrss;
    // Trimming removes the final line break, which would otherwise make the last piece of the
    // split empty.
    const QList<QByteArray> lines = ReadAll(QString::fromStdString(err)).trimmed().split('\n');
    run.lastLine = lines.isEmpty() ? std::string() : lines.last().toStdString();
    return run;
}

TEST_F(PictureLoaderTest, HostileFilesAreRefusedOrDrawnCheaply) {
    // Files that once made a decoder allocate gigabytes or work for minutes,
    // each named after what it did. Every one is refused with the program's
    // message, or (a metafile, which our own player draws as far as its
    // records make sense) drawn, without a large allocation: measured in a
    // converter of its own, against the same converter on a small sound
    // picture.
    const QDir hostile(kData + QStringLiteral("/hostile"));
    const QStringList names =
        hostile.entryList({"*.png", "*.jpg", "*.jpeg", "*.gif", "*.bmp", "*.ico", "*.emf", "*.wmf",
                           "*.svg", "*.svgz", "*.heic", "*.avif", "*.jxl"},
                          QDir::Files, QDir::Name);
    // With an empty or missing folder the loop below would check nothing and still pass.
    ASSERT_FALSE(names.isEmpty());
    // The baseline holds what the program and its libraries need for themselves, so the limit
    // below measures what the hostile file adds.
    const ConverterRun sound = RunConverter(Write("sound.png", Encode(Gradient(8, 8), "PNG")));
    ASSERT_TRUE(WIFEXITED(sound.status) && WEXITSTATUS(sound.status) == 0);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = hostile.filePath(name);
        const bool metafile = name.endsWith(".emf") || name.endsWith(".wmf");
        std::string message;
        try {
            const Picture picture = LoadPicture(path);
            EXPECT_TRUE(metafile) << "loaded as " << picture.Width() << " x " << picture.Height();
        } catch (const Error& e) {
            message = e.what();
        }
        const std::string file = "ファイル " + path.toStdString();
        if (!message.empty()) {
            // rfind with position 0 tests for a prefix. The two alternatives are the beginnings of
            // an ordinary refusal and of one for size.
            EXPECT_TRUE(message.rfind(file + " は", 0) == 0 ||
                        message.rfind(file + " の画像は大きすぎます", 0) == 0)
                << message;
            EXPECT_FALSE(HasForeignWords(message, path.toStdString())) << message;
        }
        const ConverterRun run = RunConverter(path);
        // The converter must agree with the load in this process: status 0 where the picture
        // loaded, 1 where it was refused. A crash or a signal fails WIFEXITED.
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == (message.empty() ? 0 : 1))
            << run.status;
        if (!message.empty()) {
            EXPECT_EQ(run.lastLine, "kolvara-convert: " + message);
        }
        // Both peaks are in KiB, so the allowance is 300 MiB. It is a difference and may be
        // negative.
        EXPECT_LT(run.peakKiB - sound.peakKiB, 300 * 1024)
            << "KiB of peak memory beyond a sound picture's";
        // The same bytes pasted go the same way.
        std::string held;
        try {
            LoadPictureData(ReadAll(path), kHeldName);
        } catch (const Error& e) {
            held = e.what();
        }
        // Just the outcome is compared, since the message names the held picture instead of the
        // path.
        EXPECT_EQ(held.empty(), message.empty()) << held;
        const std::string heldFile = "ファイル " + kHeldName.toStdString();
        if (!held.empty()) {
            EXPECT_TRUE(held.rfind(heldFile + " は", 0) == 0 ||
                        held.rfind(heldFile + " の画像は大きすぎます", 0) == 0)
                << held;
        }
    }
}

TEST_F(PictureLoaderTest, HostileSvgIsRefusedForWhatItDoes) {
    const QDir hostile(kData + QStringLiteral("/hostile"));
    // Builds the full message from the reason in brackets, so the table below needs to hold just
    // the part that differs.
    const auto unreadable = [](const QString& path, const std::string& reason) {
        return "ファイル " + path.toStdString() + " は SVG 画像として読めません（" + reason + "）";
    };
    struct Case {
        const char* name;
        std::string reason;  // empty: too large
    };
    const std::string external = "外部のファイルを参照しています";
    const std::string styleSheet = "外部のスタイルシートを読み込もうとしています";
    const std::string expansion = "実体参照を展開すると 16777216 文字を超えます";
    const std::string chain = "参照が循環しているか、64 段を超えて連なっています";
    const std::vector<Case> cases = {
        {"svg-image-href-absolute-path.svg", external},
        {"svg-image-href-file-url.svg", external},
        {"svg-data-url-svg-image-reads-file.svg", external},
        {"svg-xml-stylesheet-reads-file.svg", styleSheet},
        {"svg-xml-stylesheet-fifo-blocks.svg", styleSheet},
        {"svg-xml-stylesheet-dev-zero.svg", styleSheet},
        {"svg-css-import.svg", styleSheet},
        {"svg-css-url-to-file.svg", external},
        {"svg-external-entity.svg", "外部の実体かパラメーター実体を宣言しています"},
        {"svg-billion-laughs-entities.svg", expansion},
        {"svgz-entity-500000-references.svgz", expansion},
        {"svgz-entity-million-references-in-one-attribute.svgz", expansion},
        {"svgz-use-chain-50000-deep.svgz", chain},
        {"svgz-gradient-href-chain-100000.svgz", chain},
        {"svgz-use-fan-out-ten-to-the-ten.svgz",
         "描く要素が参照先の繰り返しを含めて 2097152 個を超えています"},
        {"svgz-elements-nested-100000-deep.svgz",
         "要素の入れ子が参照先を含めて 512 段を超えています"},
        {"svgz-polygon-million-points-dashed.svgz", "破線の区切りが全体で 1048576 個を超えます"},
        {"svg-huge-width-height.svg", ""},
        {"svgz-gzip-bomb-inflates-past-64mib.svgz",
         "圧縮されたデータが壊れているか、展開すると 64 メビバイトを超えます"},
    };
    for (const Case& c : cases) {
        const QString path = hostile.filePath(QString::fromUtf8(c.name));
        // An empty reason stands for the message about size, with the 1000000 x 1000000 that
        // svg-huge-width-height.svg is expected to announce.
        EXPECT_EQ(ErrorOf(path), c.reason.empty() ? TooLargeMessage(path, 1000000, 1000000)
                                                  : unreadable(path, c.reason));
    }
    // Every hostile SVG file is in the table.
    const QStringList names = hostile.entryList({"*.svg", "*.svgz"}, QDir::Files);
    // The check in the other direction: a new SVG file in the folder fails here until it has a row
    // with its expected reason.
    for (const QString& name : names) {
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const Case& c) {
            return name == QLatin1String(c.name);
        })) << name.toStdString();
    }
}

TEST_F(PictureLoaderTest, SvgReadsNoFileButItself) {
    // A picture here that the renderer would draw if it were let to.
    const QString red = Write("red.png", Encode(Solid(4, 4, qRgb(255, 0, 0)), "PNG"));
    const QByteArray redUtf8 = red.toUtf8();
    const QString refused = QStringLiteral("外部のファイルを参照しています");
    // The same file named in different ways: with and without the xlink prefix, as a file URL,
    // after a leading space, by a relative path, and through another prefix bound to the same
    // namespace. A check that looked for the text "xlink:href" would miss some of them.
    const std::vector<QByteArray> references = {
        "xlink:href=\"" + redUtf8 + "\"",
        "href=\"" + redUtf8 + "\"",
        "xlink:href=\"file://" + redUtf8 + "\"",
        "xlink:href=\" " + redUtf8 + "\"",
        "xlink:href=\"red.png\"",  // relative to the working folder, where it is
        "xmlns:l=\"http://www.w3.org/1999/xlink\" l:href=\"" + redUtf8 + "\"",
    };
    const QString previous = QDir::currentPath();
    // The working folder belongs to the whole process, so it is set back after the loop. The
    // expectations in between do not leave the test early, so the restoring line is reached after
    // a mismatch too.
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    for (size_t i = 0; i < references.size(); ++i) {
        SCOPED_TRACE(references[i].toStdString());
        const QByteArray image = "<image width=\"20\" height=\"20\" " + references[i] + "/>";
        const QString path =
            Write(QStringLiteral("ref%1.svg").arg(i), Svg("width=\"20\" height=\"20\"", image));
        EXPECT_EQ(ErrorOf(path), "ファイル " + path.toStdString() +
                                     " は SVG 画像として読めません（" + refused.toStdString() +
                                     "）");
    }
    QDir::setCurrent(previous);

    // An external entity is refused, not left out.
    Write("part.xml", "<rect width=\"20\" height=\"20\" fill=\"red\"/>");
    // The DOCTYPE has to precede the root element, and an XML declaration may stand just at the
    // very start of a document. So mid(39) drops the declaration that Svg writes, and the DOCTYPE
    // goes in its place.
    const QByteArray entity = "<!DOCTYPE svg [ <!ENTITY part SYSTEM \"" +
                              PathOf("part.xml").toUtf8() + "\"> ]>\n" +
                              Svg("width=\"20\" height=\"20\"", "&part;").mid(39);
    const QString entityPath = Write("entity.svg", entity);
    EXPECT_EQ(ErrorOf(entityPath),
              "ファイル " + entityPath.toStdString() +
                  " は SVG 画像として読めません（外部の実体かパラメーター実体を宣言しています）");

    // A picture carried inside the document is drawn.
    const QByteArray inlined =
        "<image width=\"20\" height=\"20\" xlink:href=\"data:image/png;base64," +
        Encode(Solid(4, 4, qRgb(0, 128, 0)), "PNG").toBase64() + "\"/>";
    // The 4 x 4 picture is stretched to 20 x 20, but being of one colour it keeps its exact value,
    // and tolerance 0 holds.
    ExpectPicture(Write("inline.svg", Svg("width=\"20\" height=\"20\"", inlined)), {20, 20},
                  {{2, 2, qRgb(0, 128, 0)}, {17, 17, qRgb(0, 128, 0)}}, 0);
}

TEST_F(PictureLoaderTest, SvgSizeFollowsLengthsAndViewBox) {
    struct Case {
        const char* name;
        const char* attributes;
        const char* content;
        QSize size;
    };
    // Starts left of and above the origin and reaches far beyond the pages in the table, so a
    // corner that is not this colour means a wrongly sized or shifted page.
    const char* fill =
        "<rect x=\"-10\" y=\"-10\" width=\"100000\" height=\"100000\" fill=\"#0a0b0c\"/>";
    // At 96 dpi, 3 cm is 113.39 pixels and 1 cm is 37.80, rounded to 113 and 38. A missing height
    // follows the view box: 100 * 30 / 40 = 75. Percentages have no page to refer to, so the view
    // box gives 40 x 30.
    const std::vector<Case> cases = {
        {"centimetres.svg", "width=\"3cm\" height=\"1cm\"", fill, {113, 38}},
        {"view-box.svg", "viewBox=\"0 0 40 30\"", fill, {40, 30}},
        {"width-and-view-box.svg", "width=\"100\" viewBox=\"0 0 40 30\"", fill, {100, 75}},
        {"percent.svg", "width=\"100%\" height=\"50%\" viewBox=\"5 5 40 30\"", fill, {40, 30}},
        // Nothing but the drawing: its own extent.
        {"drawing.svg",
         "",
         "<rect x=\"3\" y=\"4\" width=\"50\" height=\"60\" fill=\"#0a0b0c\"/>",
         {50, 60}},
    };
    for (const Case& c : cases) {
        // The drawing covers the whole page, corners included.
        const QRgb colour = qRgb(10, 11, 12);
        ExpectPicture(Write(c.name, Svg(c.attributes, c.content)), c.size,
                      {{0, 0, colour}, {c.size.width() - 1, c.size.height() - 1, colour}}, 0);
    }
}

TEST_F(PictureLoaderTest, FileWithoutReadPermissionCannotBeOpened) {
    if (test::RanAsNobody()) return;  // root reads files regardless of their mode
    const QString path = Write("locked.png", Encode(Gradient(2, 2), "PNG"));
    // An empty set of permissions takes reading from the owner as well. The folder can still be
    // cleaned up, because removing a file depends on the folder's permissions.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    EXPECT_EQ(ErrorOf(path), "ファイル " + path.toStdString() + " は開けません");
}

TEST_F(PictureLoaderTest, ContentMustMatchTheExtension) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* format;
    };
    // The pictures here are intact but of another type, so they are refused for the mismatch and
    // not for damage. In png-inside.svgz the gzip layer is sound, and the check has to look at
    // what it unpacks to.
    const std::vector<Case> cases = {
        {"png-inside.jpg", Encode(Gradient(2, 2), "PNG"), "JPEG"},
        {"jpeg-inside.png", Encode(Gradient(2, 2), "JPEG"), "PNG"},
        {"gif-inside.bmp", ReadAll(kData + "/still.gif"), "BMP"},
        {"bmp-inside.gif", Encode(Gradient(2, 2), "BMP"), "GIF"},
        {"png-inside.ico", Encode(Gradient(2, 2), "PNG"), "ICO"},
        {"png-inside.svg", Encode(Gradient(2, 2), "PNG"), "SVG"},
        {"png-inside.svgz", Gzip(Encode(Gradient(2, 2), "PNG")), "SVG"},
        {"html-inside.svg", "<?xml version=\"1.0\"?>\n<html><body/></html>", "SVG"},
        {"text-inside.svg", "just some words", "SVG"},
        {"empty.svg", {}, "SVG"},
    };
    for (const Case& c : cases) {
        const QString path = Write(c.name, c.bytes);
        EXPECT_EQ(ErrorOf(path), "ファイル " + path.toStdString() + " は " + c.format +
                                     " 画像として読めません（内容が " + c.format +
                                     " 形式ではありません）");
    }
    // Metafiles are told apart by their headers.
    for (const auto& [name, source] :
         {std::pair{"wmf-inside.emf", "/rect.wmf"}, std::pair{"emf-inside.wmf", "/rect.emf"}}) {
        const QString path = Write(name, ReadAll(kData + source));
        // Just the start of the message is compared; the reason that follows is left open for
        // metafiles.
        EXPECT_EQ(ErrorOf(path).rfind("ファイル " + path.toStdString() + " は ", 0), 0u) << name;
    }
}

TEST_F(PictureLoaderTest, UnrecognisedContentWithoutExtension) {
    // The explicit lengths keep the zero bytes, at the first of which a plain C string would end.
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("hello, world"), QByteArray("8BPS\0\1\0\0\0\0\0\0", 12),
          QByteArray("\x01\x00\x09\x00\x00\x03", 6)}) {
        const QString path = Write("unknown", bytes);
        EXPECT_EQ(ErrorOf(path), "ファイル " + path.toStdString() + " は画像として認識できません");
        EXPECT_EQ(ErrorOfData(bytes),
                  "ファイル " + kHeldName.toStdString() + " は画像として認識できません");
    }
}

TEST_F(PictureLoaderTest, DamagedFilesGiveAnError) {
    const QByteArray png = Encode(Gradient(40, 30), "PNG");
    const QByteArray jpeg = Encode(Gradient(40, 30), "JPEG");
    const QByteArray emf = ReadAll(kData + "/rect.emf");
    const QByteArray wmf = ReadAll(kData + "/rect.wmf");
    const QByteArray svg = Svg("width=\"20\" height=\"20\"", "<rect width=\"20\" height=\"20\"/>");
    QByteArray emfBadRecordSize = emf;
    // The header record of this file takes 88 bytes, and the next record has its type at 88 and
    // its size at 92. This size is a multiple of four but reaches far past the end of the file;
    // the 23 below would fit but is not a multiple of four. Each thus breaks one rule alone.
    qToLittleEndian<quint32>(0x7FFFFFF0u, emfBadRecordSize.data() + 88 + 4);
    QByteArray emfUnalignedRecordSize = emf;
    qToLittleEndian<quint32>(23, emfUnalignedRecordSize.data() + 88 + 4);

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* format;
    };
    // Several cuts are exact: left(8) keeps just the PNG signature, mid(22) removes the placeable
    // header of the WMF, and position size - 8 in a gzip file is the first byte of its checksum.
    // Taking 12 bytes off removes the 8-byte trailer and the last 4 bytes of compressed data. The
    // width 0.4 in point.svg rounds to no pixels.
    const std::vector<Case> cases = {
        {"garbage.png", QByteArray(500, 'x'), "PNG"},
        {"empty.png", QByteArray(), "PNG"},
        {"cut.png", png.left(png.size() / 2), "PNG"},
        {"signature-only.png", png.left(8), "PNG"},
        {"cut.jpg", jpeg.left(20), "JPEG"},
        {"garbage.jpg", QByteArray("\xff\xd8\xff") + QByteArray(300, '\x07'), "JPEG"},
        {"cut.gif", ReadAll(kData + "/still.gif").left(10), "GIF"},
        {"cut.bmp", Encode(Gradient(4, 4), "BMP").left(20), "BMP"},
        {"garbage.ico", QByteArray("\0\0\1\0\1\0", 6) + QByteArray(40, '\xee'), "ICO"},
        {"cut.emf", emf.left(emf.size() - 20), "EMF"},
        {"header-only.emf", emf.left(60), "EMF"},
        {"bad-record.emf", emfBadRecordSize, "EMF"},
        {"unaligned-record.emf", emfUnalignedRecordSize, "EMF"},
        {"cut.wmf", wmf.left(30), "WMF"},
        {"no-placeable-header.wmf", wmf.mid(22), "WMF"},
        {"cut.svg", svg.left(svg.size() / 2), "SVG"},
        {"cut.svgz", Gzip(svg).left(Gzip(svg).size() - 12), "SVG"},
        {"bad-crc.svgz", Gzip(svg).replace(Gzip(svg).size() - 8, 1, "\x5a"), "SVG"},
        {"no-size.svg", Svg("", ""), "SVG"},
        {"point.svg", Svg("width=\"0.4\" height=\"10\"", "<rect width=\"1\" height=\"1\"/>"),
         "SVG"},
    };
    for (const Case& c : cases) {
        const QString path = Write(c.name, c.bytes);
        EXPECT_EQ(
            ErrorOf(path).rfind(
                "ファイル " + path.toStdString() + " は " + c.format + " 画像として読めません", 0),
            0u)
            << c.name << ": " << ErrorOf(path);
    }
}

TEST_F(PictureLoaderTest, HugePicturesAreRefusedFromTheirHeaders) {
    QByteArray hugeEmf = ReadAll(kData + "/rect.emf");
    // The frame is in hundredths of a millimetre: 100000 * 2540 / 96 is 2645833 in whole numbers,
    // just short of 100000 pixels, so the loader has to round to the nearest pixel to report that
    // width.
    qToLittleEndian<qint32>(100000 * 2540 / 96, hugeEmf.data() + 32);  // frame right: 100000 px
    QByteArray tallWmf = ReadAll(kData + "/rect.wmf");
    // The width is then 1440 inches, which makes 1440 * 96 = 138240 pixels; the height of 69120
    // comes from 720 units in the same way.
    qToLittleEndian<quint16>(1, tallWmf.data() + 14);  // 1 unit per inch: 1440 × 96 wide

    struct Case {
        const char* name;
        QByteArray bytes;
        int64_t width, height;
    };
    // many.bmp and many.svg keep within the side limit and fail on the total: 10000 * 10000 is
    // 100000000. The negative height is reported without its sign. In wide.svgz the height follows
    // the view box, 40000 * 0.01 / 400 = 1, and the width 1e300 is reported as 2147483647, the
    // largest 32-bit integer.
    const std::vector<Case> cases = {
        {"huge.png", PngAnnouncing(100000, 100000), 100000, 100000},
        {"wide.png", PngAnnouncing(40000, 1), 40000, 1},
        {"huge.bmp", BmpHeader(100000, 100000), 100000, 100000},
        {"many.bmp", BmpHeader(10000, -10000), 10000, 10000},
        {"huge.emf", hugeEmf, 100000, 48},
        {"wide.wmf", tallWmf, 138240, 69120},
        {"hugeplain", PngAnnouncing(100000, 100000), 100000, 100000},
        {"huge.svg", Svg("width=\"100000\" height=\"100000\"", ""), 100000, 100000},
        {"wide.svgz", Gzip(Svg("width=\"40000\" viewBox=\"0 0 400 0.01\"", "")), 40000, 1},
        {"endless.svg", Svg("width=\"1e300\" height=\"1\"", ""), 2147483647, 1},
        {"many.svg", Svg("viewBox=\"0 0 16000 16000\"", ""), 16000, 16000},
    };
    for (const Case& c : cases) {
        const QString path = Write(c.name, c.bytes);
        EXPECT_EQ(ErrorOf(path), TooLargeMessage(path, c.width, c.height)) << c.name;
        EXPECT_EQ(ErrorOfData(c.bytes), TooLargeMessage(kHeldName, c.width, c.height)) << c.name;
    }
}

TEST_F(PictureLoaderTest, TransparencyIsDrawnOnWhite) {
    QImage argb(3, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(10, 200, 30, 0));  // fully transparent
    argb.setPixel(1, 0, qRgba(255, 0, 0, 128));  // half-transparent red
    argb.setPixel(2, 0, qRgba(0, 0, 255, 255));  // opaque blue
    // The same three colours in a palette with alpha (an indexed PNG with tRNS).
    QImage indexed(3, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgba(10, 200, 30, 0), qRgba(255, 0, 0, 128), qRgba(0, 0, 255, 255)});
    // In an indexed image setPixel takes the position in the colour table, not a colour.
    for (int x = 0; x < 3; ++x) indexed.setPixel(x, 0, static_cast<uint>(x));

    // 255·128/255 + 255·127/255 = 255 and 0·128/255 + 255·127/255 = 127.
    const std::vector<Probe> probes = {
        {0, 0, 0xFFFFFFFFu}, {1, 0, qRgb(255, 127, 127)}, {2, 0, qRgb(0, 0, 255)}};
    // The tolerance of 1 leaves room for the rounding of the half-transparent pixel.
    ExpectPicture(Write("alpha.png", Encode(argb, "PNG")), {3, 1}, probes, 1);
    ExpectPicture(Write("palette.png", Encode(indexed, "PNG")), {3, 1}, probes, 1);
    ExpectPicture(Write("alpha.ico", Encode(argb, "ICO")), {3, 1}, probes, 1);

    // The exact values for the cases that leave no room for rounding.
    const Picture picture = LoadPicture(PathOf("alpha.png"));
    // The transparent pixel carries a green of its own, (10, 200, 30), which must not show
    // through. alpha.png is still in the scratch folder from the check above.
    EXPECT_EQ(picture.View().Pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(picture.View().Pixel(2, 0), 0xFF0000FFu);
}

TEST_F(PictureLoaderTest, IconTakesItsLargestImage) {
    // By area the images have 256, 768 and 576 pixels. Each has its own colour, so the probes tell
    // which one was taken even apart from the size.
    const QByteArray small = Encode(Solid(16, 16, qRgb(255, 0, 0)), "ICO");
    const QByteArray large = Encode(Solid(32, 24, qRgb(0, 0, 255)), "ICO");
    const QByteArray middle = Encode(Solid(24, 24, qRgb(0, 255, 0)), "ICO");
    const std::vector<Probe> blue = {{0, 0, qRgb(0, 0, 255)}, {31, 23, qRgb(0, 0, 255)}};
    // The large image stands last, first and in the middle in turn, so picking by position would
    // fail at least one of these. The last file has no extension and goes by its content.
    ExpectPicture(Write("small-first.ico", JoinIcons({small, large})), {32, 24}, blue, 0);
    ExpectPicture(Write("large-first.ico", JoinIcons({large, small})), {32, 24}, blue, 0);
    ExpectPicture(Write("large-between.ico", JoinIcons({small, large, middle})), {32, 24}, blue, 0);
    ExpectPicture(Write("icon-plain", JoinIcons({middle, large})), {32, 24}, blue, 0);
}

TEST_F(PictureLoaderTest, AnimatedGifTakesItsFirstFrame) {
    // Opposite corners of the 4 x 4 picture. GIF stores its colours exactly in a palette, so no
    // tolerance is needed.
    const std::vector<Probe> red = {{0, 0, qRgb(255, 0, 0)}, {3, 3, qRgb(255, 0, 0)}};
    ExpectPicture(kData + "/animated.gif", {4, 4}, red, 0);
}

}  // namespace
}  // namespace kolvara
