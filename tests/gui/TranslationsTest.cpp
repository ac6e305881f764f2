/*
 * Builds a message box and a line edit's context menu without showing them, and checks that the
 * labels Qt itself supplies come out in Japanese.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

#include "common/qt/Translations.h"

namespace kolvara {
namespace {

// The test program installs the translations at start, as the program does.
TEST(TranslationsTest, QtsOwnButtonsAndMenusReadInJapanese) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("c"), QStringLiteral("t"),
                    QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("はい(&Y)"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("いいえ(&N)"));

    QLineEdit edit;
    // The caller owns the menu Qt returns, hence the unique_ptr.
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    // Qt may append the shortcut after a tab, so "元に戻す(&U)\tCtrl+Z" is cut to "元に戻す(&U)";
    // otherwise the exact matches below would fail.
    for (const QAction* action : menu->actions()) texts << action->text().section('\t', 0, 0);
    EXPECT_TRUE(texts.contains(QStringLiteral("元に戻す(&U)"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("貼り付け(&P)"))) << texts.join('|').toStdString();
}

}  // namespace
}  // namespace kolvara
