/*
 * Runs callables through RunGuarded under a FakeDesktop and compares the error boxes it records
 * with an expected list. In these cases a thrown exception comes back as false with at most one
 * box, and a callable that returns normally gives true and no box.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "FakeDesktop.h"
#include "common/Error.h"
#include "common/qt/ErrorBox.h"

namespace kolvara {
namespace {

TEST(ErrorBoxTest, EachKindOfFailureShowsTheProgramsOwnText) {
    // A shown text ends in a dot: one is added where it is lacking, "done." does not get a second,
    // and an empty message stays empty.
    const QString internal = QString::fromUtf8(kInternalError) + '.';
    const struct {
        const char* name;
        std::function<void()> fail;
        QStringList shown;
    } cases[] = {
        {"the program's message",
         [] { throw Error("ファイル x は開けません"); },
         {QStringLiteral("ファイル x は開けません.")}},
        {"a message ending in a dot", [] { throw Error("done."); }, {QStringLiteral("done.")}},
        {"an empty message", [] { throw Error(""); }, {QString()}},
        {"out of memory",
         [] { throw std::bad_alloc(); },
         {QStringLiteral("システム リソースが足りません.")}},
        // A library's English text never reaches the user.
        {"a library's length error",
         [] { throw std::length_error("basic_string::_M_create"); },
         {internal}},
        {"a logic error",
         [] { throw std::logic_error("HTML fragment changed its length"); },
         {internal}},
        {"an abort", [] { throw Abort(); }, {}},
    };
    // An empty list expects no box, whereas a list holding QString() expects one box with empty
    // text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeDesktop desktop;
        EXPECT_FALSE(RunGuarded(c.fail));
        EXPECT_EQ(desktop.errors, c.shown);
    }
    test::FakeDesktop desktop;
    EXPECT_TRUE(RunGuarded([] {}));
    EXPECT_TRUE(desktop.errors.isEmpty());
}

}  // namespace
}  // namespace kolvara
