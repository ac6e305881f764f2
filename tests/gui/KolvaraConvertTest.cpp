// kolvara-convert as a user runs it: output to a file or to standard output,
// and nothing left behind when it fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "common/UniqueFd.h"
#include "support/PhotoFixtures.h"

namespace kolvara {
namespace {

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

class KolvaraConvertTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Built beside the test executables.
        program_ = QCoreApplication::applicationDirPath() + "/kolvara-convert";
        if (!QFileInfo(program_).isExecutable()) GTEST_SKIP() << "kolvara-convert is not built";
        ASSERT_TRUE(dir_.isValid());
        QImage picture(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) picture.setPixel(x, y, qRgb(x * 4, y * 5, 128));
        picture_ = dir_.filePath("picture.png");
        ASSERT_TRUE(picture.save(picture_));
    }

    Result Run(const QStringList& args) const {
        QProcess process;
        process.start(program_, args);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), process.readAllStandardOutput(),
                process.readAllStandardError()};
    }

    QStringList Entries() const {
        return QDir(dir_.path())
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Everything in the folder: files of any kind, links and folders.
    QStringList AllEntries(const QString& folder = {}) const {
        return QDir(folder.isEmpty() ? dir_.path() : folder)
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDir::Name);
    }

    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString program_;
    QTemporaryDir dir_;
    QString picture_;
};

TEST_F(KolvaraConvertTest, FileAndStandardOutputHoldTheSameBytes) {
    for (const char* format : {"html", "payload", "fragment"}) {
        const QString out = dir_.filePath(QStringLiteral("out-%1.html").arg(format));
        const Result toFile = Run({"-r", "40", "-f", format, "-o", out, picture_});
        ASSERT_EQ(toFile.exitCode, 0) << toFile.err.toStdString();
        EXPECT_TRUE(toFile.out.isEmpty());
        const Result toStdout = Run({"-r", "40", "-f", format, picture_});
        ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err.toStdString();
        EXPECT_EQ(Read(out), toStdout.out) << format;
        EXPECT_GT(toStdout.out.size(), 100000) << format;
    }
}

TEST_F(KolvaraConvertTest, OutputToTheNameOfStandardOutputThatIsAPipe) {
    // Standard output is a pipe here, as in `kolvara-convert -o /dev/stdout x | gzip`.
    const Result plain = Run({"-r", "16", picture_});
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        const Result named = Run({"-r", "16", "-o", name, picture_});
        EXPECT_EQ(named.exitCode, 0) << name << ": " << named.err.toStdString();
        EXPECT_EQ(named.out, plain.out) << name;
    }
}

TEST_F(KolvaraConvertTest, PictureNamedInBytesThatAreNotUtf8) {
    // The shell hands the name's own bytes (Shift_JIS "bad" あ "name.png") to
    // the converter, as a terminal on an old disk would.
    ASSERT_TRUE(QFile::copy(picture_, dir_.filePath("plain.png")));
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    process.start("/bin/sh", {"-c",
                              "name=$(printf 'bad\\202\\240name.png'); cp plain.png \"$name\" && "
                              "exec \"$0\" -o out.html \"$name\"",
                              program_});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_GT(Read(dir_.filePath("out.html")).size(), 1000);
}

// The colours of the fragment's first row of cells, run by run.
QList<QRgb> FirstRowColours(const QByteArray& fragment) {
    QList<QRgb> colours;
    const QString firstRow = QString::fromUtf8(fragment.left(fragment.indexOf("<br>")));
    static const QRegularExpression run("COLOR=#([0-9A-F]{6})");
    for (const QRegularExpressionMatch& m : run.globalMatch(firstRow))
        colours << (0xFF000000u | m.captured(1).toUInt(nullptr, 16));
    return colours;
}

TEST_F(KolvaraConvertTest, PhotosAreConvertedUpright) {
    // A landscape red | yellow picture stored with orientation 6: shown a
    // quarter turn clockwise, it is a portrait with red above yellow.
    QImage stored(48, 32, QImage::Format_RGB32);
    stored.fill(qRgb(200, 50, 50));
    for (int y = 0; y < 32; ++y)
        for (int x = 24; x < 48; ++x) stored.setPixel(x, y, qRgb(200, 200, 50));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(stored.save(&buffer, "JPEG", 100));
    const std::string tagged = test::InsertIntoJpeg(
        jpeg.toStdString(), test::JpegSegment(0xE1, test::ExifWithOrientation(6)));
    const QString photo = dir_.filePath("portrait.jpg");
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(tagged.data(), static_cast<qint64>(tagged.size()));
    file.close();

    const Result r = Run({"-r", "2", "-f", "fragment", photo});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The size label and the estimate give the upright size.
    EXPECT_TRUE(r.err.startsWith("portrait.jpg  幅 32 x 高さ 48\n")) << r.err.toStdString();
    const QList<QRgb> firstRow = FirstRowColours(r.out);
    ASSERT_FALSE(firstRow.isEmpty());
    for (const QRgb c : firstRow)
        EXPECT_TRUE(qRed(c) > 180 && qGreen(c) < 80) << std::hex << c << " is not red";
}

TEST_F(KolvaraConvertTest, FailuresLeaveNoOutputFile) {
    QFile damaged(dir_.filePath("damaged.jpg"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray("\xff\xd8\xff") + QByteArray(300, '\x07'));
    damaged.close();
    // Every row decodes, then a broken table before the end makes the decoder
    // give up: the run that went along with the decoding counts for nothing.
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImage(picture_).save(&buffer, "JPEG"));
    }
    ASSERT_TRUE(jpeg.endsWith("\xff\xd9"));
    jpeg.insert(jpeg.size() - 2, QByteArray("\xff\xc4\x00\x03\xff", 5));
    QFile brokenAtEnd(dir_.filePath("broken at end.jpg"));
    ASSERT_TRUE(brokenAtEnd.open(QIODevice::WriteOnly));
    brokenAtEnd.write(jpeg);
    brokenAtEnd.close();

    const struct {
        const char* name;
        QStringList args;
        const char* message;
        bool sizeLabel;  // whether the picture's size is told before the message
    } cases[] = {
        {"missing picture", {dir_.filePath("missing.png")}, "は開けません", false},
        {"damaged picture", {damaged.fileName()}, "JPEG 画像として読めません", false},
        {"picture broken after its rows",
         {brokenAtEnd.fileName()},
         "JPEG 画像として読めません",
         false},
        // Rows the rows field could not hold are refused before anything is read.
        {"broken picture and bad rows",
         {"-r", "x", brokenAtEnd.fileName()},
         "行数 x は 1 から 999 までの整数で指定してください",
         false},
        {"negative rows", {"-r", "-5", picture_}, "行数 -5 は 1 から 999", false},
        {"too many rows", {"-r", "5462", picture_}, "行数 5462 は 1 から 999", false},
    };
    const QString existing = dir_.filePath("existing.html");
    for (const auto& c : cases) {
        const QStringList before = Entries();
        for (const QString& out : {dir_.filePath("new.html"), existing}) {
            if (out == existing) {
                QFile file(existing);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("keep me");
            }
            const QStringList entriesBefore = Entries();
            const Result r = Run(QStringList{"-o", out} + c.args);
            EXPECT_EQ(r.exitCode, 1) << c.name;
            EXPECT_TRUE(r.err.contains(c.message)) << c.name << ": " << r.err.toStdString();
            EXPECT_EQ(r.err.contains("幅"), c.sizeLabel) << c.name;
            // No new file, no temporary; an old output stays as it was.
            EXPECT_EQ(Entries(), entriesBefore) << c.name;
            if (out == existing) {
                EXPECT_EQ(Read(existing), "keep me") << c.name;
            }
        }
        QFile::remove(existing);
        EXPECT_EQ(Entries(), before) << c.name;
    }
}

// Reads a FIFO on a thread of its own while the converter writes into it.
// It holds the FIFO open for writing too, so that it waits for data (never
// sees the end before the writer comes); Finish() wakes it to read the rest.
class FifoReader {
  public:
    explicit FifoReader(const QString& path)
        : fd_(::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC)),
          wake_(::eventfd(0, EFD_CLOEXEC)),
          thread_([this] {
              bool finishing = false;
              while (fd_.valid() && wake_.valid()) {
                  pollfd p[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
                  if (!finishing && ::poll(p, 2, -1) < 0 && errno != EINTR) break;
                  if (p[1].revents & POLLIN) finishing = true;
                  char buffer[65536];
                  const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
                  if (n > 0)
                      bytes_.append(buffer, static_cast<int>(n));
                  else if (finishing)
                      break;  // all read
              }
          }) {}
    ~FifoReader() { Finish(); }
    bool ok() const { return fd_.valid() && wake_.valid(); }
    // Call when the writer has ended: the rest is read, then the bytes.
    QByteArray Finish() {
        if (wake_.valid()) {
            const uint64_t one = 1;
            EXPECT_EQ(::write(wake_.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
        }
        if (thread_.joinable()) thread_.join();
        fd_.Reset();
        wake_.Reset();
        return bytes_;
    }

  private:
    UniqueFd fd_;
    UniqueFd wake_;
    QByteArray bytes_;
    std::thread thread_;
};

TEST_F(KolvaraConvertTest, OutputPathsThatAreNoPlainFile) {
    const QStringList convert{"-r", "40", picture_};
    const Result reference = Run(convert);
    ASSERT_EQ(reference.exitCode, 0) << reference.err.toStdString();
    ASSERT_GT(reference.out.size(), 200000) << "more than a FIFO holds at once";

    // A FIFO is written through to whoever reads it.
    const QString fifo = dir_.filePath("fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    {
        FifoReader reader(fifo);
        ASSERT_TRUE(reader.ok());
        const Result r = Run(QStringList{"-o", fifo} + convert);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(reader.Finish(), reference.out);
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo.toStdString()));

    // A link: the file it leads to is replaced, keeping its mode; the link stays.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("elsewhere"));
    const QString real = dir_.filePath("elsewhere/real.html");
    {
        QFile file(real);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    constexpr auto kMode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    std::filesystem::permissions(real.toStdString(), kMode);
    const QString link = dir_.filePath("link.html");
    ASSERT_TRUE(QFile::link("elsewhere/real.html", link));
    {
        const Result r = Run(QStringList{"-o", link} + convert);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Read(real), reference.out);
    EXPECT_EQ(std::filesystem::status(real.toStdString()).permissions(), kMode);
    EXPECT_EQ(AllEntries(dir_.filePath("elsewhere")), QStringList{"real.html"});

    // Devices are written, never replaced: made here where the system lets us,
    // so that a fault cannot reach the system's own.
    for (const auto& [name, minorNumber] : {std::pair{"null", 3u}, std::pair{"full", 7u}}) {
        const QString device = dir_.filePath(name);
        const QByteArray local = device.toLocal8Bit();
        if (::mknod(local.constData(), S_IFCHR | 0666, ::makedev(1, minorNumber)) != 0) {
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/") + name, device));
        }
        const Result r = Run(QStringList{"-o", device} + convert);
        if (QString(name) == "null") {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.err.contains("ストリームへの書き込みエラー")) << r.err.toStdString();
        }
        EXPECT_TRUE(std::filesystem::is_character_file(local.toStdString())) << name;
    }
    EXPECT_EQ(AllEntries(),
              (QStringList{"elsewhere", "fifo", "full", "link.html", "null", "picture.png"}));
}

TEST_F(KolvaraConvertTest, TerminatedAtKnownPointsLeavesAWholeFileOrTheOldOne) {
    // SIGTERM, as at logout, delivered by strace at a chosen system call of
    // the real converter: while the output is written (the old file stays),
    // and as the finished file is put in place (the new one is whole).
    const QString out = dir_.filePath("out.html");
    QImage big(1200, 900, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x)
            big.setPixel(x, y, qRgb(x % 251, y % 241, (x ^ y) % 239));
    const QString picture = dir_.filePath("big.png");
    ASSERT_TRUE(big.save(picture));
    const QString expected = dir_.filePath("expected.html");
    ASSERT_EQ(Run({"-r", "999", "-o", expected, picture}).exitCode, 0);

    const struct {
        const char* name;
        const char* injection;
        bool whole;  // the new file in place, or the old one kept
    } cases[] = {
        // The fifth write: the labels on standard error, then the output.
        {"while writing", "inject=write:signal=SIGTERM:when=5", false},
        {"putting it in place", "inject=linkat:signal=SIGTERM", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile file(out);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("keep me");
        }
        const QStringList before = AllEntries();
        const QString syscall = QString::fromLatin1(c.injection).section(':', 0, 0).mid(7);
        QProcess process;
        process.start("strace", {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + syscall, "-e",
                                 c.injection, program_, "-r", "999", "-o", out, picture});
        ASSERT_TRUE(process.waitForStarted()) << "strace (Debian: strace) is missing";
        ASSERT_TRUE(process.waitForFinished(120000));
        // strace passes the converter's end on: killed by the signal.
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit)
            << process.readAllStandardError().toStdString();
        EXPECT_EQ(AllEntries(), before) << "nothing left behind";
        if (c.whole) {
            EXPECT_TRUE(Read(out) == Read(expected)) << "the new file, whole";
        } else {
            EXPECT_EQ(Read(out), "keep me");
        }
    }
}

}  // namespace
}  // namespace kolvara
