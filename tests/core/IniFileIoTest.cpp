/*
 * Drives TIniFileIo on real files in a scratch folder, and the path rules behind it as plain
 * functions. A test usually puts raw bytes in place first and then makes the component, because
 * the file is loaded in the constructor; it reads or writes flags and compares the file byte by
 * byte. Changes go to memory first and from there to the file, at once or on FlushFile depending
 * on AutoUpdateFile, so the failure tests look at both. The update callback serves to count the
 * writes that succeeded.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "common/CodePage.h"
#include "common/Error.h"
#include "components/IniFile.h"
#include "components/IniFileIo.h"
#include "support/ErrorOf.h"
#include "support/FileSizeLimit.h"
#include "support/ScratchFolder.h"
#include "support/Unprivileged.h"

namespace kolvara {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using test::Sjis;

// exe_ is a path and no more: no such file is made, and the component uses it to work out where
// kolvara.ini lies. dir_ is the scratch folder itself, so Entries shows whatever a test leaves
// behind.
class IniFileIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.Made());
        dir_ = scratch_.Path();
        exe_ = dir_ + "/kolvara";
        ini_ = dir_ + "/kolvara.ini";
        // Whatever a test does, the user's own settings stay untouched.
        ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    static void Put(const std::string& path, const std::string& bytes) {
        // A failed write is fatal to this helper alone: ASSERT returns from Put, and the test goes
        // on, marked as failed.
        ASSERT_TRUE(test::WriteFileBytes(path, bytes)) << path;
    }
    static std::string Get(const std::string& path) { return test::ReadFileBytes(path); }
    std::vector<std::string> Entries() const { return test::FolderEntries(dir_); }
    test::ScratchFolder scratch_{"kolvara-ini"};
    std::string dir_, exe_, ini_;
};

using test::ErrorOf;

// --- Reading.

TEST_F(IniFileIoTest, ReadsFlagsByTheLoadingRules) {
    // def is what ReadFlag gives for a missing or unreadable value, so a result that differs from
    // it was really read; the pair with yes tries both defaults. A value counts when the whole of
    // it is a 32-bit integer, decimal or in hex after x, 0x or $, and any non-zero number is true.
    // $FFFFFFFF is accepted as a bit pattern, while 2147483648 is one past the decimal range and
    // falls back to the default.
    struct Case {
        const char* what;
        std::string file;
        bool def;
        bool expected;
    } cases[] = {
        {"plain", "[General]\r\nAgree=1\r\n", false, true},
        {"letter case and blanks", "[general]\r\n agree = 1 \r\n", false, true},
        {"tabs and a trimmed header", "  [\tGeneral ]\t\r\n\tAgree\t=\t1", false, true},
        {"LF only, no final break", "[General]\nX=0\nAgree=1", false, true},
        {"CR only", "[General]\rX=0\rAgree=1\r", false, true},
        {"mixed breaks", "[Other]\r\n\n\r[General]\n\rAgree=1\r\n", false, true},
        {"zero", "[General]\r\nAgree=0\r\n", true, false},
        {"x hex", "[General]\r\nAgree=x1f\r\n", false, true},
        {"dollar hex", "[General]\r\nAgree=$10\r\n", false, true},
        {"0x zero", "[General]\r\nAgree=0x0\r\n", true, false},
        {"upper-case prefix", "[General]\r\nAgree=0X0\r\n", true, false},
        {"negative", "[General]\r\nAgree=-1\r\n", false, true},
        {"not an integer", "[General]\r\nAgree=yes\r\n", true, true},
        {"not an integer", "[General]\r\nAgree=yes\r\n", false, false},
        {"digits then garbage", "[General]\r\nAgree=1x\r\n", false, false},
        {"prefix without digits", "[General]\r\nAgree=0x\r\n", true, true},
        {"empty value", "[General]\r\nAgree=\r\n", true, true},
        {"value holding =", "[General]\r\nAgree=1=1\r\n", false, false},
        {"beyond 32 bits", "[General]\r\nAgree=2147483648\r\n", false, false},
        {"lowest 32-bit", "[General]\r\nAgree=-2147483648\r\n", false, true},
        {"hex 32-bit pattern", "[General]\r\nAgree=$FFFFFFFF\r\n", false, true},
        {"hex beyond 32 bits", "[General]\r\nAgree=$100000000\r\n", false, false},
        {"missing key", "[General]\r\nOther=1\r\n", true, true},
        {"missing section", "[Elsewhere]\r\nAgree=1\r\n", false, false},
        {"before the first section", "Agree=1\r\n[General]\r\n", false, false},
        {"comment", "[General]\r\n;Agree=1\r\n", false, false},
        {"indented comment", "[General]\r\n  ; Agree=1\r\n", false, false},
        {"duplicate key: the first counts", "[General]\r\nAgree=0\r\nAgree=1\r\n", true, false},
        {"section met again continues", "[General]\r\nX=1\r\n[B]\r\n[GENERAL]\r\nAgree=1\r\n",
         false, true},
        {"line without = never matches", "[General]\r\nAgree\r\nAgree=1\r\n", false, true},
        {"NUL ends the text", "[General]\r\n\0Agree=1\r\n"s, false, false},
        {"NUL after the value", "[General]\r\nAgree=1\0\r\nAgree=0"s, false, true},
        {"byte-order mark hides the header", "\xEF\xBB\xBF[General]\r\nAgree=1\r\n", false, false},
        // "ゾ" ends in 0x5D: no header, so the entry stays in [General].
        {"header ending in a two-byte character", "[General]\r\n[\x83\x5D\r\nAgree=1\r\n", false,
         true},
        {"lone lead byte before ]", "[General]\r\n[X\x81]\r\nAgree=1\r\n", false, true},
        {"lone lead byte at the end", "[General]\r\nAgree=1\x81", false, false},
    };
    for (const auto& c : cases) {
        Put(ini_, c.file);
        TIniFileIo io(exe_);
        EXPECT_EQ(io.ReadFlag("General", "Agree", c.def), c.expected) << c.what;
    }
}

TEST_F(IniFileIoTest, ShiftJisNamesCompareWithoutFoldingInsideCharacters) {
    const std::string section = Sjis("設定");
    const std::string a = Sjis("ア");  // 0x83 0x41: its second byte is "A"
    ASSERT_EQ(a, "\x83\x41");
    Put(ini_, "[" + section + "]\r\n" + a + "x=1\r\n[" + a + "b]\r\nk=1\r\n");
    TIniFileIo io(exe_);
    EXPECT_TRUE(io.ReadFlag(section, a + "X", false));
    // Folding case byte by byte would turn 83 41 into 83 61, a different character, and this
    // lookup would succeed.
    EXPECT_FALSE(io.ReadFlag(section, "\x83\x61X", false));
    EXPECT_TRUE(io.ReadFlag(a + "B", "K", false));
    // The literal is split because B is a hex digit and would be read as part of the \x61 escape.
    EXPECT_FALSE(io.ReadFlag("\x83\x61"s + "B", "k", false));

    EXPECT_TRUE(ini::SameText("Agree", "aGREE"));
    EXPECT_TRUE(ini::SameText("a\x83\x41", "A\x83\x41"));
    EXPECT_FALSE(ini::SameText("\x83\x41", "\x83\x61"));
    EXPECT_FALSE(ini::SameText("Agree", "Agree "));
}

// --- Writing.

TEST_F(IniFileIoTest, AgreementFromAnEmptyStartIsTwentyTwoBytes) {
    TIniFileIo io(exe_);
    EXPECT_FALSE(fs::exists(ini_));  // loading never creates the file
    int updates = 0;
    io.OnUpdateFile = [&](TIniFileIo& sender) {
        EXPECT_EQ(&sender, &io);
        ++updates;
    };
    io.WriteFlag("General", "Agree", true, false);
    const std::string bytes = Get(ini_);
    // 11 bytes for the header line, 9 for the entry and 2 for the blank line that closes a
    // section: 22.
    EXPECT_EQ(bytes, "[General]\r\nAgree=1\r\n\r\n");
    EXPECT_EQ(bytes.size(), 22u);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(Entries(), std::vector<std::string>{"kolvara.ini"});  // no temporary left over
}

TEST_F(IniFileIoTest, RewritesAFlagInPlaceKeepingTheRest) {
    Put(ini_,
        "; settings\r\n[First]\r\nA=1\r\n[General]\r\nX=2\r\nAgree=0\r\nZ=3\r\n[Last]\r\nB=4");
    TIniFileIo io(exe_);
    ASSERT_FALSE(io.ReadFlag("General", "Agree", true));
    // Agree keeps its place between X and Z. The rest is not byte for byte the same: the comment
    // goes, a blank line closes each section, and the last entry gains its line break.
    io.WriteFlag("General", "Agree", true, false);
    EXPECT_EQ(
        Get(ini_),
        "[First]\r\nA=1\r\n\r\n[General]\r\nX=2\r\nAgree=1\r\nZ=3\r\n\r\n[Last]\r\nB=4\r\n\r\n");
}

TEST_F(IniFileIoTest, WriteKeepsTheSectionSpellingAndUsesTheWrittenKey) {
    Put(ini_, "[general]\r\n agree = 0 \r\n");
    TIniFileIo io(exe_);
    // [general] is found with case ignored and keeps its spelling, while the entry is written
    // afresh under the name passed in, so the blanks around it go too.
    io.WriteFlag("General", "Agree", true, false);
    EXPECT_EQ(Get(ini_), "[general]\r\nAgree=1\r\n\r\n");
}

TEST_F(IniFileIoTest, NormalisesWhatItDoesNotKeep) {
    // stray=1 stands before any section and is dropped, as are comments and blank lines. [two]
    // continues [Two], so c=d moves up behind the bare line, ahead of [One], which stays though
    // empty. [] is a section with an empty name and =v an entry with an empty key; both are kept.
    Put(ini_,
        "stray=1\r\n; comment\r\n\r\n[ Two ]\r\n  a = b  \r\nbare line\r\n; c\r\n"
        "\r\n[One]\r\n[two]\r\nc=d\r\n[]\r\n=v\r\n");
    TIniFileIo io(exe_);
    io.FlushFile();
    EXPECT_EQ(Get(ini_), "[Two]\r\na=b\r\nbare line\r\nc=d\r\n\r\n[One]\r\n\r\n[]\r\n=v\r\n\r\n");
}

TEST_F(IniFileIoTest, WriteFlagOrDeleteRules) {
    // deleteIfFalse matters for a false value alone: the entry is then removed instead of set to
    // 0. The old value 5 already reads as true, and writing true still turns it into 1.
    struct Case {
        bool value;
        bool deleteIfFalse;
        std::string expected;
    } cases[] = {
        {true, false, "[General]\r\nAgree=1\r\nX=1\r\n\r\n"},
        {true, true, "[General]\r\nAgree=1\r\nX=1\r\n\r\n"},
        {false, false, "[General]\r\nAgree=0\r\nX=1\r\n\r\n"},
        {false, true, "[General]\r\nX=1\r\n\r\n"},
    };
    for (const auto& c : cases) {
        Put(ini_, "[General]\r\nAgree=5\r\nX=1\r\n");
        TIniFileIo io(exe_);
        io.WriteFlag("General", "Agree", c.value, c.deleteIfFalse);
        EXPECT_EQ(Get(ini_), c.expected) << c.value << c.deleteIfFalse;
    }
}

TEST_F(IniFileIoTest, NewKeysAndSectionsGoToTheEnd) {
    Put(ini_, "[A]\r\nk=1\r\n[B]\r\nk=2\r\n");
    TIniFileIo io(exe_);
    // Holds both changes back until FlushFile writes them together. The first goes to [A], found
    // through a lower-case a; the second makes a section of its own at the end.
    io.SetAutoUpdateFile(false);
    io.WriteFlag("a", "New", true, false);
    io.WriteFlag(Sjis("設定"), Sjis("同意"), false, false);
    io.FlushFile();
    EXPECT_EQ(Get(ini_), "[A]\r\nk=1\r\nNew=1\r\n\r\n[B]\r\nk=2\r\n\r\n[" + Sjis("設定") + "]\r\n" +
                             Sjis("同意") + "=0\r\n\r\n");
}

TEST_F(IniFileIoTest, DeletingRemovesEveryEntryAndKeepsTheEmptySection) {
    Put(ini_, "[General]\r\nAgree=1\r\nagree=2\r\n[General]\r\nAGREE=3\r\n");
    TIniFileIo io(exe_);
    // Reading uses the first of several equal keys, so removing that one alone would bring agree=2
    // to light. All three go, in the continued section too, and the read below gets its default.
    io.WriteFlag("General", "Agree", false, true);
    EXPECT_EQ(Get(ini_), "[General]\r\n\r\n");
    EXPECT_TRUE(io.ReadFlag("General", "Agree", true));

    // Deleting what is not there changes nothing, but the file is still written.
    io.WriteFlag("Nowhere", "Agree", false, true);
    EXPECT_EQ(Get(ini_), "[General]\r\n\r\n");
}

TEST_F(IniFileIoTest, KeepsThePermissionsOfTheFile) {
    // umask can be read only by setting it, so the old mask is put back at once. The new file then
    // gets 0666 without the masked bits, as an ordinary created file would.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    TIniFileIo io(exe_);
    io.FlushFile();
    EXPECT_EQ(fs::status(ini_).permissions(), static_cast<fs::perms>(0666 & ~mask));

    fs::permissions(ini_, static_cast<fs::perms>(0640));
    io.WriteFlag("General", "Agree", true, false);
    EXPECT_EQ(fs::status(ini_).permissions(), static_cast<fs::perms>(0640));
}

// --- Where the file lives.

TEST(IniFilePath, ResolvesFileNameAgainstTheExecutable) {
    // An empty name takes the executable's own with its extension replaced; a bare name goes into
    // the executable's folder; a name with a slash is used as given. .ini is added when the last
    // component has no dot, so conf.d/app gains it and settings. does not.
    struct Case {
        std::string exe, fileName, expected;
    } cases[] = {
        {"/opt/k/kolvara", "", "/opt/k/kolvara.ini"},
        {"/opt/k/kolvara.bin", "", "/opt/k/kolvara.ini"},
        {"/opt/k.d/kolvara", "", "/opt/k.d/kolvara.ini"},
        {"/opt/k/kolvara", "settings", "/opt/k/settings.ini"},
        {"/opt/k/kolvara", "data.cfg", "/opt/k/data.cfg"},
        {"/opt/k/kolvara", "conf/app", "conf/app.ini"},
        {"/opt/k/kolvara", "conf.d/app", "conf.d/app.ini"},
        {"/opt/k/kolvara", "/etc/app.conf", "/etc/app.conf"},
        {"/opt/k/kolvara", "settings.", "/opt/k/settings."},
        // Neither a backslash nor a two-byte character ending in 0x5C is a delimiter.
        {"/opt/k/kolvara", "a\\b", "/opt/k/a\\b.ini"},
        {"/opt/k/kolvara", "\x83\x5C", "/opt/k/\x83\x5C.ini"},
        {"/opt/k/kolvara", "ソ設定", "/opt/k/ソ設定.ini"},
        {"/opt/ソ/kolvara", "", "/opt/ソ/kolvara.ini"},
        {"kolvara", "settings", "settings.ini"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inipath::ResolveIniFileName(c.fileName, c.exe), c.expected)
            << c.exe << " + " << c.fileName;
    }
}

TEST_F(IniFileIoTest, FileNameRepointsOnlyWhenItDiffers) {
    Put(ini_, "[General]\r\nAgree=1\r\n");
    Put(dir_ + "/other.ini", "[General]\r\nAgree=0\r\n");
    TIniFileIo io(exe_);
    EXPECT_EQ(io.GetIniFileName(), ini_);
    ASSERT_TRUE(io.ReadFlag("General", "Agree", false));

    io.SetFileName("other");
    EXPECT_EQ(io.FileName(), "other");
    EXPECT_EQ(io.GetIniFileName(), dir_ + "/other.ini");
    EXPECT_FALSE(io.ReadFlag("General", "Agree", true));

    // Unwritten changes survive setting the same name, but not another spelling.
    io.SetAutoUpdateFile(false);
    io.WriteFlag("General", "Agree", true, false);
    io.SetFileName("other");
    EXPECT_TRUE(io.ReadFlag("General", "Agree", false));
    // Names are compared exactly, so Other counts as a new file. It does not exist, the settings
    // start empty, and the unwritten Agree=1 is gone.
    io.SetFileName("Other");
    EXPECT_EQ(io.GetIniFileName(), dir_ + "/Other.ini");
    EXPECT_FALSE(io.ReadFlag("General", "Agree", false));

    // Writes go to the new file only.
    io.FlushFile();
    EXPECT_EQ(Get(dir_ + "/Other.ini"), "");
    EXPECT_EQ(Get(dir_ + "/other.ini"), "[General]\r\nAgree=0\r\n");
    EXPECT_EQ(Get(ini_), "[General]\r\nAgree=1\r\n");
}

// --- AutoUpdateFile and OnUpdateFile.

TEST_F(IniFileIoTest, AutoUpdateFileDecidesWhenTheFileIsWritten) {
    int updates = 0;
    {
        TIniFileIo io(exe_);
        io.OnUpdateFile = [&](TIniFileIo&) { ++updates; };
        EXPECT_TRUE(io.AutoUpdateFile());
        io.SetAutoUpdateFile(false);
        io.WriteFlag("General", "Agree", true, false);
        EXPECT_FALSE(fs::exists(ini_));
        EXPECT_EQ(updates, 0);

        io.FlushFile();
        EXPECT_EQ(Get(ini_), "[General]\r\nAgree=1\r\n\r\n");
        EXPECT_EQ(updates, 1);

        // Still in memory when the component goes.
        io.WriteFlag("General", "Agree", false, false);
    }
    // The destructor does not write: the Agree=0 set last is lost, and the callback has not run
    // again.
    EXPECT_EQ(Get(ini_), "[General]\r\nAgree=1\r\n\r\n");
    EXPECT_EQ(updates, 1);
}

TEST_F(IniFileIoTest, TurningAutoUpdateFileOnWritesEvenWithoutChanges) {
    TIniFileIo io(exe_);
    io.SetAutoUpdateFile(false);
    EXPECT_FALSE(fs::exists(ini_));
    int updates = 0;
    io.OnUpdateFile = [&](TIniFileIo&) { ++updates; };
    // The setter writes when it is given true, not just when the value changes: once here for
    // empty settings, which make a file of 0 bytes, and once more below.
    io.SetAutoUpdateFile(true);
    ASSERT_TRUE(fs::exists(ini_));
    EXPECT_EQ(fs::file_size(ini_), 0u);
    EXPECT_EQ(updates, 1);

    io.SetAutoUpdateFile(true);
    EXPECT_EQ(updates, 2);
}

// --- Failures.

TEST_F(IniFileIoTest, CreateErrorWhenTheFolderIsMissing) {
    const std::string exe = dir_ + "/missing/kolvara";
    // A missing file or folder is no error while loading; it shows when writing has to create the
    // file. The path also stays beside the executable: a folder that does not exist is no reason
    // to move to the user's own.
    TIniFileIo io(exe);
    int updates = 0;
    io.OnUpdateFile = [&](TIniFileIo&) { ++updates; };
    EXPECT_EQ(ErrorOf([&] { io.WriteFlag("General", "Agree", true, false); }),
              "ファイル " + dir_ + "/missing/kolvara.ini を作成できません");
    EXPECT_EQ(updates, 0);
    EXPECT_TRUE(io.ReadFlag("General", "Agree", false));  // the change stays in memory
}

TEST_F(IniFileIoTest, AFolderAtThePathStartsEmptyAndIsNotReplaced) {
    fs::create_directory(ini_);
    {
        TIniFileIo io(exe_);
        EXPECT_FALSE(io.ReadFlag("General", "Agree", false));
        int updates = 0;
        io.OnUpdateFile = [&](TIniFileIo&) { ++updates; };
        EXPECT_EQ(ErrorOf([&] { io.WriteFlag("General", "Agree", true, false); }),
                  "ファイル " + ini_ + " を作成できません");
        EXPECT_EQ(updates, 0);
        EXPECT_TRUE(io.ReadFlag("General", "Agree", false));  // the change stays in memory
    }

    // Re-pointing at a folder empties the settings like a missing file would.
    Put(dir_ + "/kept.ini", "[General]\r\nAgree=1\r\n");
    // The other executable name gives kolvara-x.ini as the starting path, so the constructor does
    // not meet the folder, and SetFileName below is what does. That file is absent from Entries at
    // the end, since nothing is written to it.
    TIniFileIo io(exe_ + "-x");
    io.SetFileName("kept");
    ASSERT_TRUE(io.ReadFlag("General", "Agree", false));
    io.SetFileName("kolvara");
    EXPECT_EQ(io.GetIniFileName(), ini_);
    EXPECT_FALSE(io.ReadFlag("General", "Agree", false));
    EXPECT_EQ(ErrorOf([&] { io.FlushFile(); }), "ファイル " + ini_ + " を作成できません");

    EXPECT_TRUE(fs::is_directory(ini_));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"kept.ini", "kolvara.ini"}));
}

TEST_F(IniFileIoTest, OnlyRegularFilesAreRead) {
    const std::string fifo = dir_ + "/fifo.ini";
    // Opening a pipe to read normally waits for a writer, so the type has to be settled without a
    // blocking open, or this test hangs.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir_ + "/zero.ini");  // would never end
    fs::create_symlink("/dev/null", dir_ + "/null.ini");
    for (const char* name : {"fifo", "zero", "null"}) {
        const std::string path = dir_ + "/" + name + ".ini";
        EXPECT_EQ(ErrorOf([&] { TIniFileIo io(dir_ + "/" + name); }),
                  "ファイル " + path + " は開けません");
    }
    EXPECT_TRUE(fs::is_fifo(fifo));

    // A link to a settings file elsewhere is read, and written where it points.
    fs::create_directory(dir_ + "/real");
    Put(dir_ + "/real/settings.ini", "[General]\r\nAgree=0\r\nX=1\r\n");
    fs::create_symlink("real/settings.ini", ini_);
    TIniFileIo io(exe_);
    EXPECT_FALSE(io.ReadFlag("General", "Agree", true));
    EXPECT_TRUE(io.ReadFlag("General", "X", false));
    io.WriteFlag("General", "Agree", true, false);
    // Renaming a new file over ini_ would replace the link and leave the real file with Agree=0,
    // so the target has to be found first.
    EXPECT_TRUE(fs::is_symlink(ini_));
    EXPECT_EQ(Get(dir_ + "/real/settings.ini"), "[General]\r\nAgree=1\r\nX=1\r\n\r\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"fifo.ini", "kolvara.ini", "null.ini", "real",
                                                   "zero.ini"}));
}

TEST_F(IniFileIoTest, FilesLargerThanTheLimitAreRefused) {
    const std::string head = "[General]\r\nAgree=1\r\n;";
    // A comment line pads the file to exactly the limit, which is still accepted; the filler costs
    // size and adds no entry.
    Put(ini_, head + std::string(kMaxIniFileSize - head.size(), 'x'));
    ASSERT_EQ(fs::file_size(ini_), kMaxIniFileSize);
    TIniFileIo io(exe_);
    EXPECT_TRUE(io.ReadFlag("General", "Agree", false));

    const std::string big = dir_ + "/big.ini";
    // Agree is 0 here and 1 in the file loaded before, so the last check would fail if this one
    // had replaced the settings in memory.
    Put(big, "[General]\r\nAgree=0\r\n;" + std::string(kMaxIniFileSize, 'x'));
    const std::string message = "ファイル " + big + " は開けません（設定ファイルは " +
                                std::to_string(kMaxIniFileSize) + " バイトまでです）";
    EXPECT_EQ(ErrorOf([&] { TIniFileIo other(dir_ + "/big"); }), message);
    // Re-pointed: the new name stays, and so does the content in memory.
    EXPECT_EQ(ErrorOf([&] { io.SetFileName("big"); }), message);
    EXPECT_EQ(io.GetIniFileName(), big);
    EXPECT_TRUE(io.ReadFlag("General", "Agree", false));
}

TEST_F(IniFileIoTest, PermissionFailures) {
    // Permission bits do not hold root back, so these checks mean something for an ordinary user
    // alone; a true result ends the test here.
    if (test::RanAsNobody()) return;
    const std::string before = "[General]\r\nAgree=0\r\n";
    Put(ini_, before);

    // A read-only file in a writable folder is not replaced behind its back.
    fs::permissions(ini_, static_cast<fs::perms>(0444));
    {
        TIniFileIo io(exe_);
        // Renaming over a file needs write access to its folder and not to the file, so a writable
        // folder alone would let the replacement through; the file's own mode has to be respected.
        EXPECT_EQ(ErrorOf([&] { io.WriteFlag("General", "Agree", true, false); }),
                  "ファイル " + ini_ + " を作成できません");
    }
    EXPECT_EQ(Get(ini_), before);

    // A read-only folder: a writable file is rewritten in place, with its permissions.
    fs::permissions(ini_, static_cast<fs::perms>(0640));
    fs::permissions(dir_, static_cast<fs::perms>(0555));
    {
        TIniFileIo io(exe_);
        int updates = 0;
        io.OnUpdateFile = [&](TIniFileIo&) { ++updates; };
        // No second file can be made in a 0555 folder, so the bytes go straight into the existing
        // one. The path is still the one beside the executable, because a file is there already.
        io.WriteFlag("General", "Agree", true, false);
        EXPECT_EQ(updates, 1);
    }
    EXPECT_EQ(Get(ini_), "[General]\r\nAgree=1\r\n\r\n");
    EXPECT_EQ(fs::status(ini_).permissions(), static_cast<fs::perms>(0640));
    EXPECT_EQ(Entries(), std::vector<std::string>{"kolvara.ini"});
    {
        TIniFileIo io(exe_);
        EXPECT_TRUE(io.ReadFlag("General", "Agree", false));
    }

    // A read-only folder with a read-only file.
    fs::permissions(ini_, static_cast<fs::perms>(0444));
    {
        TIniFileIo io(exe_);
        EXPECT_EQ(ErrorOf([&] { io.WriteFlag("General", "Agree", false, false); }),
                  "ファイル " + ini_ + " を作成できません");
    }
    EXPECT_EQ(Get(ini_), "[General]\r\nAgree=1\r\n\r\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"kolvara.ini"});
    // Entries of a folder can be removed only while it is writable, which clearing the scratch
    // folder depends on.
    fs::permissions(dir_, static_cast<fs::perms>(0755));

    // An unreadable file.
    fs::permissions(ini_, fs::perms::none);
    EXPECT_EQ(ErrorOf([&] { TIniFileIo io(exe_); }), "ファイル " + ini_ + " は開けません");
}

TEST(IniFilePath, UserSettingsFolderFollowsTheXdgRules) {
    // XDG_CONFIG_HOME wins when it is absolute; otherwise .config under HOME is used, when HOME is
    // absolute. With neither, the result is an empty string, so the caller can tell that there is
    // no such folder.
    const struct {
        const char* xdg;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/home/u/cfg", "/home/u", "/home/u/cfg/kolvara"},
        {nullptr, "/home/u", "/home/u/.config/kolvara"},
        {"", "/home/u", "/home/u/.config/kolvara"},
        {"relative/cfg", "/home/u", "/home/u/.config/kolvara"},  // only absolute folders count
        {nullptr, nullptr, ""},
        {nullptr, "relative", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inipath::UserSettingsFolder(c.xdg, c.home), c.folder)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

// An installed program: its folder cannot be written by the user who runs it.
TEST_F(IniFileIoTest, InstalledProgramKeepsItsSettingsInTheUsersFolder) {
    if (test::RanAsNobody()) return;
    const std::string config = dir_ + "/home/.config";
    const std::string userFile = config + "/kolvara/kolvara.ini";
    fs::create_directories(dir_ + "/home");
    const std::string exe = dir_ + "/bin/kolvara";
    fs::create_directories(dir_ + "/bin");
    fs::permissions(dir_ + "/bin", static_cast<fs::perms>(0555));
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    {
        // No file anywhere: nothing set, and agreeing creates the user's folder
        // and the file with the same bytes as beside the executable.
        TIniFileIo io(exe);
        // The executable's folder is read-only and holds no settings file, so the user's path is
        // chosen before anything is written.
        EXPECT_EQ(io.GetIniFileName(), userFile);
        EXPECT_FALSE(io.ReadFlag("General", "Agree", false));
        io.WriteFlag("General", "Agree", true, false);
    }
    EXPECT_EQ(Get(userFile), "[General]\r\nAgree=1\r\n\r\n");
    EXPECT_EQ(fs::status(config + "/kolvara").permissions(), fs::perms::owner_all);
    EXPECT_TRUE(TIniFileIo(exe).ReadFlag("General", "Agree", false));

    // A portable copy: a file beside the executable is still the one used.
    fs::permissions(dir_ + "/bin", static_cast<fs::perms>(0755));
    // The user's file still holds Agree=1, so reading false below shows that the one beside the
    // executable wins, even in a folder that is read-only again.
    Put(dir_ + "/bin/kolvara.ini", "[General]\r\nAgree=0\r\n");
    fs::permissions(dir_ + "/bin", static_cast<fs::perms>(0555));
    EXPECT_EQ(TIniFileIo(exe).GetIniFileName(), dir_ + "/bin/kolvara.ini");
    EXPECT_FALSE(TIniFileIo(exe).ReadFlag("General", "Agree", true));

    // A path of its own is never moved.
    TIniFileIo own(exe);
    // The folder is read-only and own.cfg is missing, the same state that moved the default path,
    // yet a name given with its folder stays as it is.
    own.SetFileName(dir_ + "/bin/own.cfg");
    EXPECT_EQ(own.GetIniFileName(), dir_ + "/bin/own.cfg");
}

using test::FileSizeLimit;

TEST_F(IniFileIoTest, AWriteFailingHalfWayLeavesTheOldFileIntact) {
    const std::string before = "[General]\r\nAgree=0\r\nOther=1\r\n";
    Put(ini_, before);
    TIniFileIo io(exe_);
    int updates = 0;
    io.OnUpdateFile = [&](TIniFileIo&) { ++updates; };
    std::string message;
    {
        // Nothing may print while the limit holds: the test's output may be a file.
        FileSizeLimit limit(10);
        ASSERT_TRUE(limit.ok());
        try {
            // The full text is 31 bytes, 11 + 9 + 9 + 2, so a limit of 10 stops the write inside
            // the header line.
            io.WriteFlag("General", "Agree", true, false);
        } catch (const Error& e) {
            message = e.what();
        }
    }
    EXPECT_EQ(message, "ストリームへの書き込みエラー");
    EXPECT_EQ(updates, 0);
    // The new text was not written over the old file, and no partial one is left beside it.
    EXPECT_EQ(Get(ini_), before);
    EXPECT_EQ(Entries(), std::vector<std::string>{"kolvara.ini"});

    // The change stayed in memory and goes out with the next write.
    io.FlushFile();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(Get(ini_), "[General]\r\nAgree=1\r\nOther=1\r\n\r\n");
}

// --- Large and malformed input.

TEST_F(IniFileIoTest, AMillionLines) {
    std::string file = "[General]\n";
    for (int i = 0; i < 1'000'000; ++i) file += "x=0\n";
    file += "Agree=1";
    Put(ini_, file);
    TIniFileIo io(exe_);
    EXPECT_TRUE(io.ReadFlag("General", "Agree", false));
    io.WriteFlag("General", "Agree", false, false);

    const std::string written = Get(ini_);
    EXPECT_EQ(written.size(), 11u + 1'000'000u * 5u + 9u + 2u);
    EXPECT_EQ(written.substr(0, 16), "[General]\r\nx=0\r\n");
    EXPECT_EQ(written.substr(written.size() - 11), "Agree=0\r\n\r\n");
}

TEST_F(IniFileIoTest, ManySectionsMetAgainAndAgain) {
    std::string file;
    for (int i = 0; i < 100'000; ++i)
        file += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    // These headers have to be matched, case ignored, with sections already met. Searching the
    // list from the front each time would take about five billion comparisons.
    for (int i = 0; i < 100'000; ++i) file += "[S" + std::to_string(i) + "]\nm=1\n";
    Put(ini_, file);
    TIniFileIo io(exe_);
    EXPECT_TRUE(io.ReadFlag("S99999", "K", false));
    EXPECT_TRUE(io.ReadFlag("s0", "M", false));
    EXPECT_FALSE(io.ReadFlag("s0", "k", true));
}

TEST_F(IniFileIoTest, MegabyteLines) {
    const std::string longName(1 << 20, 'k');
    // A million leading zeros and a 1: the size of the number decides, not its count of digits, so
    // this is still 1.
    const std::string longValue = std::string(1 << 20, '0') + "1";
    Put(ini_, "[General]\r\n" + longName + "=1\r\nAgree=" + longValue + "\r\n" +
                  std::string(1 << 20, '\xFF'));
    TIniFileIo io(exe_);
    EXPECT_TRUE(io.ReadFlag("General", longName, false));
    EXPECT_TRUE(io.ReadFlag("General", "Agree", false));
    io.FlushFile();
    // The header takes 11, the long key 4 more for =1 and its break, the long value 6 for Agree=
    // and 2 for its break. The line of FF bytes has no = and no break of its own; it is kept as a
    // bare line and gains CR LF. The closing blank line adds the last 2.
    EXPECT_EQ(fs::file_size(ini_),
              11u + (longName.size() + 4) + (6 + longValue.size() + 2) + (1u << 20) + 2 + 2);
}

TEST_F(IniFileIoTest, OnlyAByteOrderMark) {
    // The mark makes a line outside any section, which is dropped on loading, so the flush leaves
    // an empty file.
    Put(ini_, "\xEF\xBB\xBF");
    TIniFileIo io(exe_);
    EXPECT_FALSE(io.ReadFlag("General", "Agree", false));
    io.FlushFile();
    EXPECT_EQ(Get(ini_), "");
}

TEST_F(IniFileIoTest, BinaryGarbageLoadsAndWritesWellFormedLines) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 20; ++round) {
        std::string file(65536, '\0');
        for (auto& c : file) c = static_cast<char>(byte(random));
        // No NUL bytes: the first would end the text.
        for (auto& c : file) {
            if (c == '\0') c = (round % 2 != 0) ? '[' : ']';
        }
        file.insert(100, "\n[General]\n");
        Put(ini_, file);
        TIniFileIo io(exe_);
        io.ReadFlag("General", "Agree", false);
        io.WriteFlag("General", "Agree", true, false);
        EXPECT_TRUE(io.ReadFlag("General", "Agree", false));

        // Every line ends with CR LF and holds no CR, LF or NUL of its own.
        const std::string written = Get(ini_);
        ASSERT_GE(written.size(), 2u);
        EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
        EXPECT_EQ(written.find('\0'), std::string::npos);
        for (size_t i = 0; i < written.size(); ++i) {
            if (written[i] == '\r') {
                ASSERT_EQ(written[i + 1], '\n') << "round " << round << " at " << i;
            } else if (written[i] == '\n') {
                ASSERT_EQ(written[i - 1], '\r') << "round " << round << " at " << i;
            }
        }
        // A fresh load shows that the written text itself parses to the same flag, and not just
        // the copy in memory.
        TIniFileIo again(exe_);
        EXPECT_TRUE(again.ReadFlag("General", "Agree", false)) << "round " << round;
    }
}

}  // namespace
}  // namespace kolvara
