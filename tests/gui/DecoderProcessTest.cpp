#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "common/Error.h"
#include "convert/qt/DecoderProcess.h"
#include "convert/qt/PictureLoader.h"
#include "decoder/Protocol.h"

namespace kolvara {
namespace {

using namespace std::chrono_literals;

const QString kData = QStringLiteral(KOLVARA_TEST_DATA);

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// A number from /proc/self: the bytes this process has read ("rchar" of io)
// or its peak resident memory in KiB ("VmHWM:" of status).
uint64_t ProcSelf(const char* file, const std::string& key) {
    std::ifstream in(std::string("/proc/self/") + file);
    std::string word;
    while (in >> word) {
        if (word == key) {
            uint64_t value = 0;
            in >> value;
            return value;
        }
    }
    ADD_FAILURE() << key << " not in /proc/self/" << file;
    return 0;
}

// What loading path ends in: the Error's message, or the picture.
struct Outcome {
    std::string message;
    Picture picture;
};

// helper: the decoder helper program; empty: the one built with the tests.
Outcome Load(const QString& path, const QString& helper = {}) {
    Outcome outcome;
    try {
        outcome.picture = LoadPicture(QFile::encodeName(path), {nullptr, helper});
    } catch (const Error& e) {
        outcome.message = e.what();
    }
    return outcome;
}

std::string Unreadable(const QString& path, const char* format, const std::string& reason) {
    return "ファイル " + path.toStdString() + " は " + format + " 画像として読めません（" + reason +
           "）";
}

class DecoderProcessTest : public ::testing::Test {
  protected:
    // A metafile made sparse up to `length` bytes: only its own bytes are
    // written; the rest reads as zeros and takes no disk.
    QString Sparse(const QString& name, const QByteArray& bytes, qint64 length) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        EXPECT_TRUE(file.resize(length));
        return path;
    }
    QTemporaryDir dir_;
};

// A picture that shrinks while it is read (rewritten by another program, a
// network file system failing) gives the bytes still there: read, never
// mapped, it cannot take the program down. The copy is sealed: the helper
// cannot change what the program checked.
TEST_F(DecoderProcessTest, AFileThatShrinksGivesTheBytesStillThere) {
    const QString path = dir_.filePath("shrinking.jpg");
    const QByteArray whole(10 << 20, 'x');
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(whole), whole.size());
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat before {};
    ASSERT_EQ(::fstat(fd, &before), 0);
    // Cut after its size was taken: past one read piece, and then to nothing.
    for (const off_t left : {off_t{5 << 20}, off_t{0}}) {
        SCOPED_TRACE(left);
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), left), 0);
        const std::optional<PictureBytes> bytes =
            PictureBytes::Read(fd, static_cast<uint64_t>(before.st_size), nullptr);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(bytes->View().size(), static_cast<size_t>(left));
        EXPECT_EQ(bytes->View(), std::string_view(whole.constData(), static_cast<size_t>(left)));
        EXPECT_EQ(::fcntl(bytes->Fd(), F_GET_SEALS) & (F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW),
                  F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW);
    }
    ::close(fd);

    // Through the loader, a picture cut short is refused with the reason.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 0), 0);
    EXPECT_FALSE(Load(path).message.empty());
}

TEST_F(DecoderProcessTest, HostileFilesEndWithinTheLimits) {
    // Files that once crashed, hung or over-read the drawing libraries the
    // helper used before its own player: each is now drawn whole, at its
    // header's size, within the time a picture of its size is given.
    struct Case {
        const char* file;
        int width, height;
    } cases[] = {
        // A DIB pattern brush 0 pixels wide: its brush is black instead.
        {"wmf-dib-brush-zero-width-sigfpe.wmf", 96, 48},
        // An all-zero font, a polypolygon over the whole 16-bit plane and text.
        {"wmf-zero-font-polypolygon-text-hang.wmf", 96, 48},
        // A monochrome brush record too short for its bitmap's offsets.
        {"emf-short-createmonobrush-overread.emf", 96, 48},
        // A font stretched 40 times: glyphs that Qt's font engine crashes on.
        {"emf-font-stretched-forty-times-glyph-render-crash.emf", 372, 272},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome outcome = Load(kData + "/hostile/" + c.file);
        EXPECT_EQ(outcome.message, "");
        EXPECT_EQ(outcome.picture.Width(), c.width);
        EXPECT_EQ(outcome.picture.Height(), c.height);
    }
}

TEST_F(DecoderProcessTest, OnlyWhatTheHeaderDeclaresIsRead) {
    constexpr qint64 kThreeGiB = qint64{3} << 30;
    QByteArray hugeEmf = ReadAll(kData + "/rect.emf");
    qToLittleEndian<quint32>(static_cast<quint32>(kThreeGiB), hugeEmf.data() + 48);  // nBytes
    QByteArray hugeWmf = ReadAll(kData + "/rect.wmf");
    qToLittleEndian<quint32>(static_cast<quint32>(kThreeGiB / 2), hugeWmf.data() + 28);  // mtSize

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* format;  // refused as this format; nullptr: drawn
        unsigned long long declared;
    } cases[] = {
        // Headers that claim 3 GiB: refused before anything is read.
        {"huge.emf", hugeEmf, "EMF", kThreeGiB},
        {"huge.wmf", hugeWmf, "WMF", 22 + kThreeGiB},
        // Small metafiles followed by 3 GiB of nothing: drawn as they are.
        {"trailing.emf", ReadAll(kData + "/rect.emf"), nullptr, 0},
        {"trailing.wmf", ReadAll(kData + "/rect.wmf"), nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Sparse(c.name, c.bytes, kThreeGiB);
        const uint64_t readBefore = ProcSelf("io", "rchar:");
        const uint64_t peakBefore = ProcSelf("status", "VmHWM:");
        const Outcome outcome = Load(path);
        EXPECT_LT(ProcSelf("io", "rchar:") - readBefore, uint64_t{16} << 20);
        EXPECT_LT(ProcSelf("status", "VmHWM:") - peakBefore, uint64_t{64} << 10);
        if (c.format) {
            EXPECT_EQ(outcome.message,
                      Unreadable(path, c.format,
                                 "ヘッダーの示す長さ " + std::to_string(c.declared) +
                                     " バイトが上限の 268435456 バイトを超えています"));
        } else {
            EXPECT_EQ(outcome.message, "");
            EXPECT_EQ(outcome.picture.Width(), 96);
            EXPECT_EQ(outcome.picture.Height(), 48);
        }
    }
}

// The program trusts nothing the helper says: a helper that misbehaves in
// any way gives a refusal, never a picture of the wrong size or a hang.
TEST_F(DecoderProcessTest, MisbehavingHelperGivesARefusal) {
    const QString wmf = dir_.filePath("rect.wmf");
    ASSERT_TRUE(QFile::copy(kData + "/rect.wmf", wmf));
    const auto script = [&](const QString& name, const QByteArray& body) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    const std::string wrongAnswer = "描画用の補助プログラムの応答が正しくありません";
    struct Case {
        QString program;
        std::string reason;
    } cases[] = {
        {dir_.filePath("missing-helper"),
         "描画用の補助プログラム kolvara-decoder を起動できません"},
        {script("silent", "exit 0"), wrongAnswer},
        {script("short", "printf 'KMF1\\140\\0\\0\\0\\060\\0\\0\\0'; head -c 100 /dev/zero"),
         wrongAnswer},
        // A header for a picture far larger than the one asked for.
        {script("larger", "printf 'KMF1\\377\\177\\0\\0\\377\\177\\0\\0'; exec yes"), wrongAnswer},
        {script("endless", "printf 'KMF1\\140\\0\\0\\0\\060\\0\\0\\0'; exec yes"), wrongAnswer},
        {script("failing", "exit 1"), "描画中に異常終了しました"},
        {script("crashing", "kill -SEGV $$"), "描画中に異常終了しました"},
        {script("refusing", "exit 87"), "WMF のレコードを解釈できません"},
        // DONE before the last row.
        {script("done-too-soon",
                "printf 'SIZE\\140\\0\\0\\0\\060\\0\\0\\0ROWS\\030\\0\\0\\0\\0\\0\\0\\0"
                "DONE\\0\\0\\0\\0\\0\\0\\0\\0'; exit 0"),
         wrongAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        const Outcome outcome = Load(wmf, c.program);
        EXPECT_EQ(outcome.message, Unreadable(wmf, "WMF", c.reason));
    }
}

// DONE after the last row settles the picture: what the helper does after it
// (ending with a failure, or not ending at all until it is stopped) changes
// nothing.
TEST_F(DecoderProcessTest, DoneAfterTheLastRowSettlesThePicture) {
    const QString wmf = dir_.filePath("rect.wmf");
    ASSERT_TRUE(QFile::copy(kData + "/rect.wmf", wmf));
    const QByteArray answer =
        "printf 'SIZE\\140\\0\\0\\0\\060\\0\\0\\0ROWS\\060\\0\\0\\0\\0\\0\\0\\0"
        "DONE\\0\\0\\0\\0\\0\\0\\0\\0'";
    for (const char* after : {"exit 3", "exec sleep 600"}) {
        SCOPED_TRACE(after);
        const QString program = dir_.filePath("done");
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\n" + answer + "\n" + after + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const Outcome outcome = Load(wmf, program);
        EXPECT_EQ(outcome.message, "");
        EXPECT_EQ(outcome.picture.Width(), 96);
        EXPECT_EQ(outcome.picture.Height(), 48);
    }
}

}  // namespace
}  // namespace kolvara
