// Captions in the program's font as this system has it (the Japanese font
// scripts/deps.sh installs stands in for the program's face): every label is
// as wide as its caption and keeps its left edge; the size label keeps its
// fixed box.
#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "FakeDesktop.h"
#include "MainWindowState.h"
#include "app/TfrmMain.h"
#include "components/qt/LinkLabel.h"
#include "result/qt/TfrmResult.h"
#include "terms/qt/TfrmAgree.h"

namespace kolvara {
namespace {

// True when the caption, measured in the label's font to the fraction of a
// pixel, fits the label's contents on one line.
::testing::AssertionResult CaptionFits(const QLabel* label) {
    const QFontMetricsF metrics(label->font());
    const qreal width = metrics.horizontalAdvance(label->text());
    const QRect box = label->contentsRect();
    if (width <= box.width() && metrics.height() <= box.height())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "caption " << width << " x " << metrics.height() << " px in a box of " << box.width()
           << " x " << box.height();
}

TEST(WindowLookTest, EveryCaptionFitsItsLabel) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A picture with a long name, so the size label holds more than it shows.
    const QString picture =
        dir.filePath(QStringLiteral("とても長い名前の写真ファイル_2026年12月_旅行の記録.png"));
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(qRgb(30, 90, 200));
    ASSERT_TRUE(image.save(picture, "PNG"));

    test::FakeDesktop desktop;
    desktop.openFile = [&](QWidget*, const QString&, const QString&) { return picture; };
    TfrmMain main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    const QRect sizeBox = main.lblSize->geometry();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    QTest::keyClick(main.windowHandle(), Qt::Key_O, Qt::ControlModifier);
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !MainWindowState(main).Loading(); }, 10000));
    ASSERT_TRUE(main.Button1->isEnabled());
    QTest::mouseClick(main.Button1, Qt::LeftButton);
    const QList<TfrmResult*> results = main.findChildren<TfrmResult*>();
    ASSERT_EQ(results.size(), 1);
    TfrmResult* result = results[0];
    ASSERT_TRUE(QTest::qWaitForWindowExposed(result));
    TfrmAgree agree(*main.IniFileIo1);

    struct Row {
        const char* what;
        const QLabel* label;
        QString caption;  // empty: whatever it shows now
        QPoint topLeft;   // where its left edge stays; (-1, -1): it moves
    };
    const Row rows[] = {
        {"rows", main.Label2, QStringLiteral("高さ(行数):"), {19, 52}},
        {"string", main.Label3, QStringLiteral("使用文字:"), {19, 84}},
        {"font (hidden)", main.Label4, QStringLiteral("フォント:"), {11, 228}},
        {"advertisement", main.Label5, QStringLiteral("【広告】"), {6, 6}},
        {"home page link",
         main.LinkLabel1,
         QStringLiteral("RIVOソフト ホームページへ..."),
         {11, 184}},
        {"estimate", main.Label1, {}, {8, 112}},
        {"ticker", main.lblCm, {}, {-1, -1}},
        {"result length", result->Label1, {}, {168, 9}},
    };
    QSet<const QLabel*> checked;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        checked.insert(row.label);
        ASSERT_FALSE(row.label->text().isEmpty());
        if (!row.caption.isEmpty()) {
            EXPECT_EQ(row.label->text(), row.caption);
        }
        EXPECT_TRUE(CaptionFits(row.label));
        if (row.topLeft != QPoint(-1, -1)) {
            EXPECT_EQ(row.label->pos(), row.topLeft);
        }
    }

    // The size label keeps its box, however long the name; the panel wraps
    // its caption. No other label is left out of the table above.
    EXPECT_FALSE(main.lblSize->text().isEmpty());
    EXPECT_EQ(main.lblSize->geometry(), sizeBox);
    EXPECT_EQ(sizeBox, QRect(168, 302, 281, 12));
    EXPECT_GT(QFontMetricsF(main.lblSize->font()).horizontalAdvance(main.lblSize->text()),
              sizeBox.width());
    checked << main.lblSize << main.Panel1;
    for (const QWidget* window : {static_cast<QWidget*>(&main), static_cast<QWidget*>(result),
                                  static_cast<QWidget*>(&agree)}) {
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            if (label->window() != window) continue;  // another window's
            EXPECT_TRUE(checked.contains(label))
                << "a label not in the table: " << label->text().toStdString();
        }
    }
    delete result;
}

}  // namespace
}  // namespace kolvara
