#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "FakeDesktop.h"
#include "common/qt/ShellOpen.h"
#include "components/qt/LinkLabel.h"

namespace kolvara {
namespace {

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);
const QColor kFormColor(0, 128, 0);  // the colour the form gave the label

// Counts the paint events it receives.
class CountingLabel : public TLinkLabel {
  public:
    using TLinkLabel::TLinkLabel;
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        TLinkLabel::paintEvent(event);
    }
};

class LinkLabelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        desktop.onOpen = [this](const QUrl& url) { log << "open " + url.toString(); };
        // Far from every window, so that no hover is going on at the start.
        QCursor::setPos(-1000, -1000);
        QCoreApplication::processEvents();
        host = std::make_unique<QWidget>();
        host->setGeometry(100, 100, 300, 200);
        sibling = new CountingLabel(QStringLiteral("sibling"), host.get());
        sibling->setGeometry(10, 150, 100, 20);
        NewLabel(QStringLiteral("https://example.org/page"));
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        Flush();
    }
    void TearDown() override {
        host.reset();
        QCursor::setPos(-1000, -1000);
        QCoreApplication::processEvents();
    }

    // A fresh label in the host with the form's colour and a bold font.
    void NewLabel(const QString& caption) {
        delete label;
        label = new CountingLabel(caption, host.get());
        label->setGeometry(20, 20, 150, 16);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        label->SetFontColor(kFormColor);
        label->OnClick = [this](QObject* sender) {
            log << "click";
            EXPECT_EQ(sender, label);
        };
        label->show();
    }

    // Paints whatever is pending in the host: once the sibling has repainted,
    // every update requested before has been painted too.
    void Flush() {
        QCoreApplication::processEvents();
        const int before = sibling->paints;
        sibling->update();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sibling->paints > before; }, 5000));
    }

    // Moves the pointer like the user does: the toolkit then sends enter and
    // leave. Without settle, only the position changes for now.
    void PointAt(QPoint inLabel, bool settle = true) {
        QCursor::setPos(label->mapToGlobal(inLabel));
        if (settle) QCoreApplication::processEvents();
    }
    void PointAway() {
        QCursor::setPos(-1000, -1000);
        QCoreApplication::processEvents();
    }
    void Press(Qt::MouseButton button, QPoint at = QPoint(5, 5)) {
        QTest::mousePress(label, button, {}, at);
    }
    void Release(Qt::MouseButton button, QPoint at = QPoint(5, 5)) {
        QTest::mouseRelease(label, button, {}, at);
    }

    QColor Color() const { return label->FontColor(); }
    bool Underline() const { return label->font().underline(); }
    bool Bold() const { return label->font().bold(); }

    std::unique_ptr<QWidget> host;
    CountingLabel* sibling = nullptr;
    CountingLabel* label = nullptr;
    test::FakeDesktop desktop;
    QStringList log;
};

TEST_F(LinkLabelTest, StartsAsALinkThatIsDrawnAsPlainText) {
    const TLinkLabel fresh(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(fresh.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(fresh.HotTrack());
    EXPECT_EQ(fresh.HotColor(), kBlue);
    EXPECT_EQ(fresh.PushedColor(), kRed);
    EXPECT_FALSE(fresh.Executable());
    EXPECT_FALSE(fresh.Enabled());
    EXPECT_TRUE(fresh.isEnabled());
    EXPECT_EQ(fresh.textFormat(), Qt::PlainText);
    EXPECT_EQ(fresh.text(), QStringLiteral("<b>x</b>"));
}

TEST_F(LinkLabelTest, ColoursAndUnderlineFollowTheMouse) {
    const struct {
        const char* step;
        std::function<void()> act;
        QColor color;
        bool underline;
    } steps[] = {
        {"enter",
         [&] {
             PointAt({5, 5});
         },
         kBlue, true},
        {"press", [&] { Press(Qt::LeftButton); }, kRed, true},
        {"release inside", [&] { Release(Qt::LeftButton); }, kBlue, true},
        {"press again", [&] { Press(Qt::LeftButton); }, kRed, true},
        // The button comes up after the pointer has left the label; the
        // toolkit has not yet told the label that it left.
        {"release outside",
         [&] {
             PointAt({label->width(), 5}, false);
             Release(Qt::LeftButton, {label->width(), 5});
         },
         kFormColor, true},
        {"leave", [&] { PointAway(); }, kFormColor, false},
        {"enter again",
         [&] {
             PointAt({5, 5});
         },
         kBlue, true},
        {"leave again", [&] { PointAway(); }, kFormColor, false},
    };
    EXPECT_TRUE(Bold());
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        EXPECT_EQ(Color(), s.color);
        EXPECT_EQ(Underline(), s.underline);
        EXPECT_FALSE(Bold());
    }
    EXPECT_EQ(log, QStringList{"click"});
}

TEST_F(LinkLabelTest, ReleaseLooksWhereThePointerIsNowWithTheFarEdgesOutside) {
    // No hover before the press: outside, the colour falls back to black,
    // the saved colour a label starts with.
    const struct {
        const char* where;
        std::function<QPoint(int w, int h)> at;
        bool inside;
    } cases[] = {
        {"top left pixel", [](int, int) { return QPoint(0, 0); }, true},
        {"bottom right pixel", [](int w, int h) { return QPoint(w - 1, h - 1); }, true},
        {"right edge", [](int w, int) { return QPoint(w, 0); }, false},
        {"bottom edge", [](int, int h) { return QPoint(0, h); }, false},
        {"left of it", [](int, int h) { return QPoint(-1, h / 2); }, false},
        {"above it", [](int w, int) { return QPoint(w / 2, -1); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        NewLabel(QStringLiteral("edge"));
        Press(Qt::LeftButton);
        EXPECT_EQ(Color(), kRed);
        PointAt(c.at(label->width(), label->height()), false);
        // The position the release carries is the opposite one: it must not count.
        Release(Qt::LeftButton, c.inside ? QPoint(-50, -50) : QPoint(5, 5));
        EXPECT_EQ(Color(), c.inside ? kBlue : kBlack);
        EXPECT_TRUE(Bold());  // the release leaves the style alone
        PointAway();
    }
}

TEST_F(LinkLabelTest, WithoutHotTrackNothingChangesButExecutableStillOpens) {
    label->SetHotTrack(false);
    label->SetExecutable(true);
    const std::function<void()> actions[] = {
        [&] {
            PointAt({5, 5});
        },
        [&] { Press(Qt::LeftButton); },
        [&] { Release(Qt::LeftButton); },
        [&] { Press(Qt::RightButton); },
        [&] {
            PointAt({-5, -5}, false);
            Release(Qt::RightButton);
        },
        [&] { PointAway(); },
    };
    for (const auto& act : actions) {
        act();
        EXPECT_EQ(Color(), kFormColor);
        EXPECT_TRUE(Bold());
        EXPECT_FALSE(Underline());
    }
    EXPECT_EQ(log, (QStringList{"open https://example.org/page", "click",
                                "open https://example.org/page"}));
}

TEST_F(LinkLabelTest, ExecutableOpensItsCaptionAtThePressOfAnyButton) {
    label->SetExecutable(true);
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button);
        log.clear();
        Press(button);
        EXPECT_EQ(log, QStringList{"open https://example.org/page"});  // before the release
        Release(button);
        // Only the left button clicks, and the opening came first.
        EXPECT_EQ(log, button == Qt::LeftButton
                           ? (QStringList{"open https://example.org/page", "click"})
                           : QStringList{"open https://example.org/page"});
    }
    // What is no web address is not handed to the desktop.
    for (const QString& caption :
         {QStringLiteral("/usr/bin/xterm"), QStringLiteral("file:///etc/passwd"), QString()}) {
        label->setText(caption);
        log.clear();
        Press(Qt::RightButton);
        Release(Qt::RightButton);
        EXPECT_TRUE(log.isEmpty()) << caption.toStdString();
    }
}

TEST_F(LinkLabelTest, ClickIsALeftPressAndReleaseOverTheLabel) {
    const struct {
        const char* name;
        Qt::MouseButton press;  // Qt::NoButton: no press before the release
        Qt::MouseButton release;
        QPoint releaseAt;
        int clicks;
    } cases[] = {
        {"left inside", Qt::LeftButton, Qt::LeftButton, {5, 5}, 1},
        {"left released at the right edge", Qt::LeftButton, Qt::LeftButton, {150, 5}, 0},
        {"left released above", Qt::LeftButton, Qt::LeftButton, {5, -1}, 0},
        {"right", Qt::RightButton, Qt::RightButton, {5, 5}, 0},
        {"middle", Qt::MiddleButton, Qt::MiddleButton, {5, 5}, 0},
        {"release without press", Qt::NoButton, Qt::LeftButton, {5, 5}, 0},
    };
    // The flag of the same name disables nothing.
    for (const bool enabled : {false, true}) {
        label->SetEnabled(enabled);
        EXPECT_TRUE(label->isEnabled());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            log.clear();
            if (c.press != Qt::NoButton) Press(c.press);
            Release(c.release, c.releaseAt);
            EXPECT_EQ(log.count("click"), c.clicks);
        }
    }
}

TEST_F(LinkLabelTest, DoubleClickThroughTheWindowIsOneClick) {
    // Through the window as the desktop delivers it: the toolkit makes the
    // second press a double-click of its own.
    const QPoint at = label->mapTo(host.get(), QPoint(5, 5));
    QTest::mouseDClick(host->windowHandle(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    EXPECT_EQ(log, QStringList{"click"});

    // Two separate clicks stay two clicks.
    log.clear();
    QTest::mouseClick(host->windowHandle(), Qt::LeftButton, {}, at);
    // The second press comes later than a double-click's interval, by the
    // events' own timestamps.
    QTest::mouseClick(host->windowHandle(), Qt::LeftButton, {}, at,
                      QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    QCoreApplication::processEvents();
    EXPECT_EQ(log, (QStringList{"click", "click"}));
}

TEST_F(LinkLabelTest, SettersRepaintOnlyWhenTheValueChanges) {
    const struct {
        const char* name;
        std::function<void()> same, changed;
    } cases[] = {
        {"HotColor", [&] { label->SetHotColor(kBlue); },
         [&] { label->SetHotColor(QColor(1, 2, 3)); }},
        {"PushedColor", [&] { label->SetPushedColor(kRed); },
         [&] { label->SetPushedColor(QColor(1, 2, 3)); }},
        {"HotTrack", [&] { label->SetHotTrack(true); }, [&] { label->SetHotTrack(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Flush();
        label->paints = 0;
        c.same();
        Flush();
        EXPECT_EQ(label->paints, 0);
        c.changed();
        EXPECT_TRUE(QTest::qWaitFor([&] { return label->paints > 0; }, 5000));
    }
    EXPECT_EQ(label->HotColor(), QColor(1, 2, 3));
    EXPECT_EQ(label->PushedColor(), QColor(1, 2, 3));
    EXPECT_FALSE(label->HotTrack());
}

}  // namespace
}  // namespace kolvara
