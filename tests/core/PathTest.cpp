/*
 * Runs tables of paths through the functions that cut a path into folder, file name and extension,
 * and through the one that swaps the extension. The folder keeps its closing slash and the
 * extension its dot, so folder plus name gives the path back. Each failure prints the path of its
 * row.
 */
#include <gtest/gtest.h>

#include "common/Path.h"

namespace kolvara {
namespace {

TEST(Path, NameFolderAndExtensionSplitAtTheLastSlash) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
        const char* extension;  // with its dot
    } cases[] = {
        {"/home/u/cat.png", "cat.png", "/home/u/", ".png"},
        {"/home/u/cat.PNG", "cat.PNG", "/home/u/", ".PNG"},
        {"cat.tar.gz", "cat.tar.gz", "", ".gz"},
        {"/home/u/cat", "cat", "/home/u/", ""},
        {"/home/u/cat.", "cat.", "/home/u/", "."},
        {"/home/u.d/cat", "cat", "/home/u.d/", ""},  // a dot in a folder name is no extension
        {"/home/u.d/cat.", "cat.", "/home/u.d/", "."},
        {"/home/u/.hidden", ".hidden", "/home/u/", ".hidden"},
        {"a.b/c.Jpeg", "c.Jpeg", "a.b/", ".Jpeg"},
        {"", "", "", ""},
        {"/home/u/", "", "/home/u/", ""},
        {"/", "", "/", ""},
        {"写真.JPG", "写真.JPG", "", ".JPG"},
        {"/home/u/写真/cat.png", "cat.png", "/home/u/写真/", ".png"},
    };
    // "cat." gives "." while "cat" gives "", so a trailing dot can be told from no extension. In
    // ".hidden" the leading dot counts, which makes the whole name the extension.
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(ExtractFilePath(c.path), c.folder) << c.path;
        EXPECT_EQ(ExtractFileExt(c.path), c.extension) << c.path;
    }
}

TEST(Path, ChangeFileExtReplacesOnlyTheFileNamesExtension) {
    struct Case {
        const char* path;
        const char* ext;
        const char* changed;
    } cases[] = {
        {"/opt/kolvara/kolvara", ".ini", "/opt/kolvara/kolvara.ini"},
        {"/opt/k.d/kolvara", ".ini", "/opt/k.d/kolvara.ini"},
        {"settings.cfg", ".ini", "settings.ini"},
        {"a.tar.gz", ".ini", "a.tar.ini"},
        {"name.", ".ini", "name.ini"},
        {"name.txt", "", "name"},
    };
    // A name without an extension gains the new one, a lone trailing dot is replaced, and an empty
    // new extension strips the old one with its dot.
    for (const auto& c : cases) EXPECT_EQ(ChangeFileExt(c.path, c.ext), c.changed) << c.path;
}

}  // namespace
}  // namespace kolvara
