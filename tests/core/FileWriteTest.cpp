// The file writer behind the settings file and the converter's output: what it
// replaces, what it writes through, and that nothing is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Error.h"
#include "common/FileWrite.h"
#include "support/ErrorOf.h"
#include "support/FileSizeLimit.h"
#include "support/ScratchFolder.h"
#include "support/Unprivileged.h"

namespace kolvara {
namespace {

namespace fs = std::filesystem;

using Strings = std::vector<std::string>;

// Gives each test a scratch folder of its own, because gtest builds a new fixture object for each
// test. The checks compare the complete list of names in that folder, so a forgotten temporary
// shows up as an extra entry.
class FileWriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // empty dir_.
        ASSERT_TRUE(scratch_.Made());
        dir_ = scratch_.Path();
    }

    std::string Path(const std::string& name) const { return scratch_.Path(name); }
    static void Put(const std::string& path, const std::string& bytes) {
        // ASSERT_TRUE returns from Put alone. The calling test is marked as failed but goes on.
        ASSERT_TRUE(test::WriteFileBytes(path, bytes)) << path;
    }
    static std::string Get(const std::string& path) { return test::ReadFileBytes(path); }
    // Every name in the folder, hidden ones included.
    Strings Entries(const std::string& folder = {}) const {
        return test::FolderEntries(folder.empty() ? dir_ : folder);
    }
    // Follows symbolic links, so for a link this gives the permissions of the file it leads to.
    static fs::perms Mode(const std::string& path) { return fs::status(path).permissions(); }
    static mode_t Umask() {
        // The mask can only be read by setting another, so it is put back at once. Between the two
        // calls the whole process runs with 022, which matters if another thread creates files.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return mask;
    }
    // A character device at name: made here when the system lets us, else a
    // link to the system's own (which a fault could then harm only as root).
    std::string Device(const std::string& name, unsigned minorNumber) const {
        // Major number 1 holds Linux's memory devices; the tests pass minor 3 for null and 7 for
        // full. Both outcomes satisfy fs::is_character_file, which follows links.
        const std::string path = Path(name);
        if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, minorNumber)) == 0) return path;
        fs::create_symlink("/dev/" + name, path);
        return path;
    }

    test::ScratchFolder scratch_{"kolvara-write"};
    std::string dir_;
};

using test::ErrorOf;

// The messages, with the system's reason where the mode asks for one (the
// converter's output does, the settings file does not).
std::string CreateError(const std::string& path, const std::string& reason,
                        FileWriteMode mode = FileWriteMode::Output()) {
    // The reason is dropped when the mode gives none, so callers with Settings() may pass an empty
    // one.
    return "ファイル " + path + " を作成できません" + (mode.reasons ? "（" + reason + "）" : "");
}
std::string WriteError(const std::string& reason, FileWriteMode mode = FileWriteMode::Output()) {
    return "ストリームへの書き込みエラー" + (mode.reasons ? "（" + reason + "）" : std::string());
}
const std::string kDenied = "アクセスが拒否されました";

using test::FileSizeLimit;

// --- Replacing a regular file: with an unnamed temporary, and with a named
// one where the file system has no unnamed files.

enum class Temporary { kUnnamed, kNamed };

// Runs each TEST_P once for each kind of temporary. Tests have to pass their mode through With, or
// the parameter has no effect on the write.
class FileWriteReplaceTest : public FileWriteTest, public ::testing::WithParamInterface<Temporary> {
  protected:
    // The mode with the kind of temporary under test.
    static FileWriteMode With(FileWriteMode mode) {
        mode.unnamedTemporaries = GetParam() == Temporary::kUnnamed;
        return mode;
    }
};

INSTANTIATE_TEST_SUITE_P(Temporaries, FileWriteReplaceTest,
                         ::testing::Values(Temporary::kUnnamed, Temporary::kNamed),
                         [](const auto& info) {
                             // The returned text becomes the suffix of the test name, where gtest
                             // accepts only letters, digits and underscores.
                             return info.param == Temporary::kUnnamed ? "Unnamed" : "Named";
                         });

TEST_P(FileWriteReplaceTest, CreatesAndReplacesWholeFilesKeepingTheirPermissions) {
    for (const FileWriteMode mode :
         {With(FileWriteMode::Output()), With(FileWriteMode::Settings())}) {
        SCOPED_TRACE(mode.synced ? "settings" : "output");
        const std::string path = Path("file");
        WriteFileReplacing(path, "first", mode);
        EXPECT_EQ(Get(path), "first");
        // A new file gets the ordinary creation mode: with a mask of 022 that is 0666 & ~022 =
        // 0644.
        EXPECT_EQ(Mode(path), static_cast<fs::perms>(0666 & ~Umask()));

        // The old file is never written: a second name for it keeps the old bytes.
        fs::permissions(path, static_cast<fs::perms>(0640));
        // Both names now share one inode. Truncating and rewriting the file in place would change
        // the bytes under "old" too, while a rename over "file" leaves them alone.
        fs::create_hard_link(path, Path("old"));
        WriteFileReplacing(path, "second, longer", mode);
        EXPECT_EQ(Get(path), "second, longer");
        EXPECT_EQ(Get(Path("old")), "first");
        // 0640 differs from what a usual mask gives a new file, so this shows that the mode was
        // taken from the replaced file.
        EXPECT_EQ(Mode(path), static_cast<fs::perms>(0640));
        EXPECT_EQ(Entries(), (Strings{"file", "old"}));
        // The next mode has to start without a file again, or its first write would be a
        // replacement.
        fs::remove(path);
        fs::remove(Path("old"));
    }
}

TEST_P(FileWriteReplaceTest, FailuresLeaveTheOldFileAndNothingBehind) {
    struct Case {
        const char* what;
        std::string name;
        std::function<void(const FileBytesWriter&)> produce;
        std::optional<std::string> message;  // none: the producer's own exception
    };
    // Well over the 4096-byte limit set below, so the system refuses the write part-way.
    const std::string big(100000, 'x');
    const Case cases[] = {
        {"producer throws", "out",
         [](const FileBytesWriter& write) {
             write("new bytes");
             throw std::runtime_error("half-way");
         },
         std::nullopt},
        {"the system refuses bytes", "out", [&](const FileBytesWriter& write) { write(big); },
         WriteError("ファイルが大きすぎます", FileWriteMode::Settings())},
        {"no such folder", "missing/out", [](const FileBytesWriter& write) { write("x"); },
         CreateError(Path("missing/out"), "", FileWriteMode::Settings())},
    };
    for (const Case& c : cases) {
        // The missing folder can hold no old file, so for that case both rounds are the same.
        for (const bool old : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (old ? ", old file" : ", no old file"));
            const std::string path = Path(c.name);
            if (old && c.name == "out") Put(path, "old");
            const Strings before = Entries();
            // Stays in place if the write succeeds, and then matches none of the expected
            // messages.
            std::string message = "(no error)";
            {
                // Set only after the old file and the folder listing are in place, and confined to
                // this block so that it surrounds nothing but the write under test.
                FileSizeLimit limit(4096);
                ASSERT_TRUE(limit.ok());
                try {
                    WriteFileReplacingStreamed(path, c.produce, With(FileWriteMode::Settings()));
                } catch (const Error& e) {
                    // Error is caught first so that its text can be compared. Another
                    // std::runtime_error becomes a fixed word, the same one that value_or supplies
                    // for the case without a message.
                    message = e.what();
                } catch (const std::runtime_error&) {
                    message = "runtime_error";
                }
            }
            EXPECT_EQ(message, c.message.value_or("runtime_error"));
            // Compares names only; the bytes of the old file are checked separately below.
            EXPECT_EQ(Entries(), before);
            if (old && c.name == "out") {
                EXPECT_EQ(Get(path), "old");
            }
            // Does nothing when the path does not exist, as after the rounds without an old file.
            fs::remove(path);
        }
    }
}

TEST_P(FileWriteReplaceTest, SymbolicLinksAreFollowedAndKept) {
    fs::create_directory(Path("real"));
    const std::string target = Path("real/target");
    Put(target, "old");
    fs::permissions(target, static_cast<fs::perms>(0600));
    fs::create_symlink("real/target", Path("link"));  // relative to its folder
    fs::create_symlink(Path("link"), Path("chain"));  // a link to a link
    // Its target does not exist yet, so writing through it has to create real/new instead of
    // putting a file in the link's place.
    fs::create_symlink("real/new", Path("dangling"));

    for (const FileWriteMode mode :
         {With(FileWriteMode::Output()), With(FileWriteMode::Settings())}) {
        // Each write has its own text, so a write that went astray cannot pass on the bytes left
        // by the one before.
        WriteFileReplacing(Path("link"), "through the link", mode);
        EXPECT_EQ(Get(target), "through the link");
        WriteFileReplacing(Path("chain"), "through the chain", mode);
        EXPECT_EQ(Get(target), "through the chain");
    }
    // The mode has to survive all four replacements above, and it is the target's mode that
    // counts, not the link's.
    EXPECT_EQ(Mode(target), static_cast<fs::perms>(0600));
    WriteFileReplacing(Path("dangling"), "made where it points", With(FileWriteMode::Output()));
    EXPECT_EQ(Get(Path("real/new")), "made where it points");

    for (const char* link : {"link", "chain", "dangling"}) EXPECT_TRUE(fs::is_symlink(Path(link)));
    EXPECT_EQ(Entries(), (Strings{"chain", "dangling", "link", "real"}));
    // The folder of the target is listed as well, since a temporary could be left there instead of
    // beside the link.
    EXPECT_EQ(Entries(Path("real")), (Strings{"new", "target"}));

    // Links in a circle lead to no file.
    fs::create_symlink("b", Path("a"));
    fs::create_symlink("a", Path("b"));
    // Following a circle has to end in an error, not in an endless loop, and neither link may be
    // replaced by a file.
    EXPECT_EQ(ErrorOf([&] { WriteFileReplacing(Path("a"), "x"); }),
              CreateError(Path("a"), "シンボリック リンクが循環しているか多すぎます"));
    EXPECT_TRUE(fs::is_symlink(Path("a")) && fs::is_symlink(Path("b")));
}

TEST_P(FileWriteReplaceTest, TemporariesAreTheOwnersAloneAndGetNoSpecialBits) {
    // The old file has set-user-ID, set-group-ID and sticky bits; the new one
    // keeps its permissions without them.
    const std::string path = Path("tool");
    Put(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 07755), 0);
    std::vector<mode_t> whileWritten;
    WriteFileReplacingStreamed(
        path,
        [&](const FileBytesWriter& write) {
            // The look at the temporary happens inside the producer, the one moment when the file
            // is open and not yet under its final name.
            write("new");
            // The temporary, by the name the kernel gives an open file of this folder.
            for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
                std::error_code ec;
                const std::string target = fs::read_symlink(e.path(), ec).string();
                // The trailing slash leaves out a descriptor of the folder itself, and the last
                // condition leaves out the destination. Entries whose link cannot be read are
                // passed over.
                if (ec || target.rfind(dir_ + "/", 0) != 0 || target == path) continue;
                // Asks through the /proc entry and not through the target text, because an unnamed
                // temporary has no path that could be opened but can still be reached this way.
                struct stat st {};
                if (::stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    whileWritten.push_back(st.st_mode & 07777);
            }
        },
        With(FileWriteMode::Output()));
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(whileWritten.size(), 1u) << "the temporary not found";
    // The old file is readable by everyone, yet the unfinished one is not: the wider permissions
    // come only after the bytes are written.
    EXPECT_EQ(whileWritten[0], 0600u);
    EXPECT_EQ(Get(path), "new");
    // 07755 without the three special bits is 0755.
    EXPECT_EQ(Mode(path), static_cast<fs::perms>(0755));
}

// --- What is not a regular file.

TEST_F(FileWriteTest, OutputGoesThroughFifosAndDevices) {
    const std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader waits at the other end (opened first, so that the writer does not wait).
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Opening the reading end with O_NONBLOCK returns even though there is no writer yet. Without
    // a reader the writer's own open could block for good.
    ASSERT_GE(reader, 0);
    WriteFileReplacingStreamed(fifo, [](const FileBytesWriter& write) {
        write("one ");
        write("two");
    });
    char buffer[64];
    // One read is enough: both pieces are already in the pipe's buffer when the writer returns.
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    // A failed read gives -1, which is turned into an empty string here; cast to size_t directly
    // it would ask for a huge length.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0))), "one two");
    EXPECT_TRUE(fs::is_fifo(fifo));

    const std::string null = Device("null", 3);
    const std::string full = Device("full", 7);
    WriteFileReplacing(null, "gone");
    // Writes to the full device fail with "no space left", which stands in for a full disk.
    EXPECT_EQ(ErrorOf([&] { WriteFileReplacing(full, "no room"); }),
              WriteError("ディスクの空き領域が足りません"));
    for (const auto& device : {null, full}) {
        // A writer that replaced whatever it found would have left regular files under these
        // names.
        EXPECT_TRUE(fs::is_character_file(device)) << device;
    }
    EXPECT_EQ(Entries(), (Strings{"fifo", "full", "null"}));
}

TEST_F(FileWriteTest, PathsThatNameAnOpenDescriptorAreWrittenThrough) {
    // A pipe, as the converter's standard output is in a shell pipeline: its
    // names lead to pipe:[N], which is no file to be made.
    for (const std::string& form : {std::string("/dev/fd/"), std::string("/proc/self/fd/")}) {
        SCOPED_TRACE(form);
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        // The path is built from the number of the writing end, so the writer has to open or use
        // that descriptor and not resolve the link to a file name.
        WriteFileReplacingStreamed(form + std::to_string(ends[1]),
                                   [](const FileBytesWriter& write) {
                                       write("through ");
                                       write("the pipe");
                                   });
        ::close(ends[1]);
        char buffer[64];
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        ::close(ends[0]);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0))),
                  "through the pipe");
    }
    // No file was created in the scratch folder on the way.
    EXPECT_TRUE(Entries().empty());
}

TEST_F(FileWriteTest, LinkPlantedInAStickyFolderByAnotherUserIsNotFollowed) {
    // The scene needs three users: a folder like /tmp owned by root, a link
    // in it planted by another user (daemon), and the victim (nobody), who
    // asks to write the link's name and owns the file it leads to.
    constexpr const char* kScene = "KOLVARA_PLANTED_LINK_SCENE";
    // The victim's part of the scene. It has to come before the skip below, since this process is
    // not root either. The scene is found through the variable, not through this process's own
    // dir_.
    if (const char* scene = std::getenv(kScene); scene && ::geteuid() != 0) {
        const std::string link = std::string(scene) + "/public/out.html";
        EXPECT_EQ(ErrorOf([&] { WriteFileReplacing(link, "overwritten"); }),
                  CreateError(link, "他のユーザーが作ったシンボリック リンクです"));
        EXPECT_EQ(Get(std::string(scene) + "/victim/private"), "secret");
        return;
    }
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's link takes root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string publicFolder = Path("public");
    const std::string victim = Path("victim");
    fs::create_directory(publicFolder);
    fs::create_directory(victim);
    // 01777 is the mode of /tmp: everybody may create names, but the sticky bit lets only owners
    // remove or rename them. It is set by chmod because the mask would cut bits from the mode at
    // creation.
    ASSERT_EQ(::chmod(publicFolder.c_str(), 01777), 0);
    Put(victim + "/private", "secret");
    // The victim owns both folder and file, so ordinary permissions would allow the write. Only
    // the check on the link's owner can refuse it.
    ASSERT_EQ(::chown(victim.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chown((victim + "/private").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    fs::create_symlink(victim + "/private", publicFolder + "/out.html");
    // lchown changes the owner of the link itself; chown would follow it and give away the
    // victim's file.
    ASSERT_EQ(::lchown((publicFolder + "/out.html").c_str(), 1, 1), 0);  // daemon's
    // The other user must be able to pass through the scratch folder to reach the scene.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ::setenv(kScene, dir_.c_str(), 1);
    test::RanAsNobody();
    ::unsetenv(kScene);
    // Looked at once more from the root process, after the victim's attempt.
    EXPECT_EQ(Get(victim + "/private"), "secret");
    EXPECT_TRUE(fs::is_symlink(publicFolder + "/out.html"));
}

TEST_F(FileWriteTest, FoldersAndForSettingsAnyOtherNonRegularFileAreRefused) {
    const std::string folder = Path("folder");
    fs::create_directory(folder);
    // A file inside shows whether the folder was emptied or replaced on the way to the refusal.
    Put(folder + "/inside", "kept");
    const std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string null = Device("null", 3);
    fs::create_symlink("folder", Path("to-folder"));

    struct Case {
        std::string path;
        FileWriteMode mode;
        std::string reason;
    } cases[] = {
        {folder, FileWriteMode::Output(), "フォルダーです"},
        {folder, FileWriteMode::Settings(), "フォルダーです"},
        {folder + "/", FileWriteMode::Output(), "フォルダーです"},
        {Path("to-folder"), FileWriteMode::Output(), "フォルダーです"},
        // A settings file is never a FIFO (writing would wait for a reader) or a device.
        {fifo, FileWriteMode::Settings(), "通常のファイルではありません"},
        {null, FileWriteMode::Settings(), "通常のファイルではありません"},
    };
    for (const auto& c : cases) {
        // The message is expected to name the path as the caller gave it, with its trailing slash
        // or as the link. In the settings rows CreateError leaves the reason out, so there it
        // serves only as a note.
        EXPECT_EQ(ErrorOf([&] { WriteFileReplacing(c.path, "x", c.mode); }),
                  CreateError(c.path, c.reason, c.mode));
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(Get(folder + "/inside"), "kept");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_character_file(null));
    EXPECT_EQ(Entries(), (Strings{"fifo", "folder", "null", "to-folder"}));
}

// --- A process killed half-way.

TEST_F(FileWriteTest, KilledHalfWayLeavesNothingBehind) {
    // Each round forks a child that stops in the middle of the write, kills it, and compares the
    // folder with its state before.
    for (const bool old : {false, true}) {
        SCOPED_TRACE(old ? "old file" : "no old file");
        const std::string path = Path("out");
        if (old) Put(path, "old");
        const Strings before = Entries();

        int ready[2];
        // The child sends one byte through this pipe once its data is written, so the parent does
        // not have to guess with a delay.
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            try {
                WriteFileReplacingStreamed(path, [&](const FileBytesWriter& write) {
                    write(std::string(1 << 20, 'x'));
                    const char signal = 1;
                    // _exit ends the child without running destructors or gtest's own exit work,
                    // which belong to the parent. Codes 2 and 3 both mean that the child was not
                    // killed by the signal, so the status check below fails.
                    if (::write(ready[1], &signal, 1) != 1) ::_exit(2);
                    // pause returns after a handled signal, so the loop keeps the child inside the
                    // producer until it is killed.
                    for (;;) ::pause();
                });
            } catch (...) {
            }
            ::_exit(3);
        }
        ::close(ready[1]);
        char signal = 0;
        // The parent has closed its copy of the writing end, so if the child dies early this read
        // returns 0 instead of waiting forever.
        const bool writing = ::read(ready[0], &signal, 1) == 1;
        ::close(ready[0]);
        EXPECT_TRUE(writing);
        if (writing) {
            // A megabyte is written, and nothing shows in the folder yet.
            EXPECT_EQ(Entries(), before);
        }
        ::kill(pid, SIGTERM);
        int status = 0;
        // Reaps the child in every case, also when it never reported, so that no process outlives
        // the round. Only after this is its last descriptor known to be closed.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;

        // SIGTERM with its default action runs no cleanup in the child, so whatever disappears
        // here has to be dropped by the kernel.
        EXPECT_EQ(Entries(), before);
        if (old) {
            EXPECT_EQ(Get(path), "old");
        }
        fs::remove(path);
    }
}

// --- Permissions, which bind only a user other than root.

TEST_F(FileWriteTest, PermissionsAsAnUnprivilegedUser) {
    // Root passes these permission checks whatever the mode bits say, so the cases below mean
    // something only for another user.
    if (test::RanAsNobody()) return;
    constexpr fs::perms kReadOnly = static_cast<fs::perms>(0444);
    constexpr fs::perms kWritable = static_cast<fs::perms>(0640);
    struct Case {
        const char* what;
        std::optional<fs::perms> file;  // none: no file yet
        // Replacing a file needs write permission on its folder, rewriting it in place needs it on
        // the file. The cases combine the two.
        bool folderWritable;
        FileWriteMode mode;
        bool written;
    } cases[] = {
        {"read-only file, output", kReadOnly, true, FileWriteMode::Output(), false},
        {"read-only file, settings", kReadOnly, true, FileWriteMode::Settings(), false},
        {"read-only file in a locked folder", kReadOnly, false, FileWriteMode::Settings(), false},
        {"no file in a locked folder", std::nullopt, false, FileWriteMode::Settings(), false},
        {"writable output in a locked folder", kWritable, false, FileWriteMode::Output(), false},
        // Rewritten in place: otherwise a stored setting could never change.
        {"writable settings in a locked folder", kWritable, false, FileWriteMode::Settings(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = Path("folder");
        const std::string path = folder + "/file";
        fs::create_directory(folder);
        if (c.file) {
            Put(path, "old");
            // The second name lies outside the folder, so it does not disturb the listing. It
            // shows new bytes only if the same inode was rewritten.
            fs::create_hard_link(path, Path("same"));
            // Set after the file is filled, since Put could not write to a read-only file.
            fs::permissions(path, *c.file);
        }
        // Comes last, because nothing can be created in the folder once it is 0555.
        if (!c.folderWritable) fs::permissions(folder, static_cast<fs::perms>(0555));

        const std::string message = ErrorOf([&] {
            WriteFileReplacing(path, "new", c.mode);
            // Reached only when the write succeeds. ErrorOf then has a text to return either way,
            // and one comparison covers both outcomes.
            throw Error("written");
        });
        EXPECT_EQ(message, c.written ? "written" : CreateError(path, kDenied, c.mode));
        if (c.file) {
            EXPECT_EQ(Get(path), c.written ? "new" : "old");
            EXPECT_EQ(Get(Path("same")), Get(path)) << "the same file, not a new one";
            // Holds for the refused writes and for the one in place, which has no reason to touch
            // the mode.
            EXPECT_EQ(Mode(path), *c.file);
            EXPECT_EQ(Entries(folder), Strings{"file"});
        } else {
            EXPECT_TRUE(Entries(folder).empty());
        }
        // The owner needs write permission on the folder again before the file in it can be
        // deleted.
        fs::permissions(folder, fs::perms::owner_all);
        fs::remove_all(folder);
        fs::remove(Path("same"));
    }
}

TEST_F(FileWriteTest, FailingProducerLeavesTheOldFileAndNoTemporary) {
    const std::string path = dir_ + "/out.html";
    Put(path, "old");
    // The producer's exception has to come out with its own type, not wrapped in an Error.
    EXPECT_THROW(WriteFileReplacingStreamed(path,
                                            [](const FileBytesWriter& write) {
                                                write("new bytes");
                                                throw std::runtime_error("half-way");
                                            }),
                 std::runtime_error);
    EXPECT_EQ(Get(path), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.html"});

    // Without an old file, nothing at all is left.
    const std::string fresh = dir_ + "/fresh.html";
    // This producer throws before it writes a byte, so even an empty file at the destination would
    // be a fault.
    EXPECT_THROW(WriteFileReplacingStreamed(
                     fresh, [](const FileBytesWriter&) { throw Error("no picture"); }),
                 Error);
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.html"});
}

TEST_F(FileWriteTest, PiecesArriveInOrder) {
    const std::string path = dir_ + "/out.html";
    WriteFileReplacingStreamed(path, [](const FileBytesWriter& write) {
        write("one ");
        // An empty piece is neither an error nor the end of the data; the piece after it must
        // still arrive.
        write("");
        write("two");
    });
    EXPECT_EQ(Get(path), "one two");
}

}  // namespace
}  // namespace kolvara
