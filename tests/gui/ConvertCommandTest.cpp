// kolvara-convert as a user runs it: output to a file or to standard output,
// and nothing left behind when it fails.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace kolvara {
namespace {

// Runs the converter executable as a child process and judges it by exit code, captured output and
// the files it leaves. The fixture gives each test a temporary folder holding one generated PNG,
// and the tests pass command lines to a shared runner or, where the shell must build the file
// name, start the process themselves. Folder listings taken before and after a run show whether a
// failure left anything behind.
struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

class ConvertCommandTest : public ::testing::Test {
  protected:
    // A skip or a failed ASSERT here keeps the test body from running, so the tests can rely on
    // the program and the picture being there.
    void SetUp() override {
        // Built beside the test executables.
        program_ = QCoreApplication::applicationDirPath() + "/kolvara-convert";
        if (!QFileInfo(program_).isExecutable()) GTEST_SKIP() << "kolvara-convert is not built";
        ASSERT_TRUE(dir_.isValid());
        QImage picture(64, 48, QImage::Format_RGB32);
        // The factors keep each channel within a byte: at most 63 * 4 = 252 for red and 47 * 5 =
        // 235 for green.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) picture.setPixel(x, y, qRgb(x * 4, y * 5, 128));
        picture_ = dir_.filePath("picture.png");
        ASSERT_TRUE(picture.save(picture_));
    }

    Result Run(const QStringList& args) const {
        QProcess process;
        process.start(program_, args);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function must
        // return a Result. The limit is 60 seconds.
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), process.readAllStandardOutput(),
                process.readAllStandardError()};
    }

    // Hidden files are listed too, so a leftover temporary with a leading dot counts. Sorting by
    // name makes two listings comparable with ==.
    QStringList Entries() const {
        return QDir(dir_.path())
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A file that cannot be opened reads as empty, so callers must also check size or content to
    // notice a missing one.
    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString program_;
    QTemporaryDir dir_;
    QString picture_;
};

TEST_F(ConvertCommandTest, FileAndStandardOutputHoldTheSameBytes) {
    for (const char* format : {"html", "payload", "fragment"}) {
        const QString out = dir_.filePath(QStringLiteral("out-%1.html").arg(format));
        const Result toFile = Run({"-r", "40", "-f", format, "-o", out, picture_});
        ASSERT_EQ(toFile.exitCode, 0) << toFile.err.toStdString();
        EXPECT_TRUE(toFile.out.isEmpty());
        const Result toStdout = Run({"-r", "40", "-f", format, picture_});
        ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err.toStdString();
        EXPECT_EQ(Read(out), toStdout.out) << format;
        // Without this, two empty outputs would pass as equal.
        EXPECT_GT(toStdout.out.size(), 100000) << format;
    }
}

TEST_F(ConvertCommandTest, PictureNamedInBytesThatAreNotUtf8) {
    // The shell hands the name's own bytes (Shift_JIS "bad" あ "name.png") to
    // the converter, as a terminal on an old disk would.
    ASSERT_TRUE(QFile::copy(picture_, dir_.filePath("plain.png")));
    QProcess process;
    process.setWorkingDirectory(dir_.path());
    // The argument after the script becomes $0, here the converter's path. printf turns the octal
    // escapes into the bytes 0x82 0xA0, and exec makes the converter's exit code the one checked
    // below.
    process.start("/bin/sh", {"-c",
                              "name=$(printf 'bad\\202\\240name.png'); cp plain.png \"$name\" && "
                              "exec \"$0\" -o out.html \"$name\"",
                              program_});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_GT(Read(dir_.filePath("out.html")).size(), 1000);
}

TEST_F(ConvertCommandTest, FailuresLeaveNoOutputFile) {
    QFile damaged(dir_.filePath("damaged.jpg"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The start of a JPEG followed by filler: enough to be taken for a JPEG, with nothing to
    // decode.
    damaged.write(QByteArray("\xff\xd8\xff") + QByteArray(300, '\x07'));
    damaged.close();

    const struct {
        const char* name;
        QStringList args;
        const char* message;
    } cases[] = {
        {"missing picture", {dir_.filePath("missing.png")}, "は開けません"},
        {"damaged picture", {damaged.fileName()}, "JPEG 画像として読めません"},
        {"negative rows", {"-r", "-5", picture_}, "システム リソースが足りません"},
        {"rows not a number", {"-r", "x", picture_}, "is not a valid integer value"},
    };
    const QString existing = dir_.filePath("existing.html");
    for (const auto& c : cases) {
        const QStringList before = Entries();
        for (const QString& out : {dir_.filePath("new.html"), existing}) {
            if (out == existing) {
                // The file object ends with this block, which flushes and closes it before the
                // converter starts.
                QFile file(existing);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("keep me");
            }
            // Taken after the old output is written, so that file belongs to the expected listing.
            const QStringList entriesBefore = Entries();
            const Result r = Run(QStringList{"-o", out} + c.args);
            EXPECT_EQ(r.exitCode, 1) << c.name;
            EXPECT_TRUE(r.err.contains(c.message)) << c.name << ": " << r.err.toStdString();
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

}  // namespace
}  // namespace kolvara
