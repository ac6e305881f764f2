/*
 * Shows the terms in a read-only memo and turns the user's choice into a modal result. Agreeing
 * goes from Button1's click through Button1Click to the settings, then closes with OK; Button2 and
 * reject() close with Cancel and store nothing. The constructor places the controls for a client
 * area of 695 × 383, and resizeEvent keeps their distances from its edges. Key handling is split:
 * the dialog swallows Esc, while an event filter on the two buttons handles Enter.
 */
#include "terms/qt/TfrmAgree.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include "common/qt/ErrorBox.h"
#include "common/qt/FixedSizeWindow.h"
#include "common/qt/ProgramFont.h"
#include "common/qt/WindowLook.h"
#include "terms/AgreementGate.h"
#include "terms/TermsText.h"

namespace kolvara {
namespace {

constexpr int kClientWidth = 695;
constexpr int kClientHeight = 383;
// Distances of the controls from the right and bottom edges, kept on resize.
constexpr int kMemoRightGap = kClientWidth - (7 + 681);
constexpr int kMemoBottomGap = kClientHeight - (8 + 337);
// Measured to the top edge of the buttons: 383 - 352 = 31, a 25-pixel button with 6 pixels below
// it.
constexpr int kButtonBottomGap = kClientHeight - 352;

QPushButton* MakeButton(QWidget* parent, const QString& caption, int x, int y) {
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(x, y, 75, 25);
    // No default button: Enter elsewhere in the dialog presses nothing.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

TfrmAgree::TfrmAgree(TIniFileIo& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("必ずお読みください"));
    setFont(ProgramFont());
    UseButtonFaceBackground(this);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(7, 8, 681, 337);
    Memo1->setReadOnly(true);
    // Has to follow setReadOnly, which sets the interaction flags itself and would drop selection
    // by keyboard.
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setTabChangesFocus(true);
    // The text's lines end in CR LF; the memo takes LF as its line break.
    Memo1->setPlainText(
        QString::fromUtf8(TermsText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    Button1 = MakeButton(this, QStringLiteral("同意する"), 534, 352);
    Button2 = MakeButton(this, QStringLiteral("同意しない"), 614, 352);
    Button1->installEventFilter(this);
    Button2->installEventFilter(this);

    setTabOrder(Memo1, Button1);
    setTabOrder(Button1, Button2);
    // The controls have to exist before this, because resizeEvent uses all three pointers.
    KeepAtFixedSize(this, QSize(kClientWidth, kClientHeight));

    connect(Button1, &QPushButton::clicked, this, [this] {
        setResult(kModalResultOk);
        RunGuarded([this] { Button1Click(Button1); });
        // setResult only stores the number; done() is what hides the dialog and ends its event
        // loop. A result of 0 here would leave the dialog open.
        if (result() != 0) done(result());
    });
    connect(Button2, &QPushButton::clicked, this, [this] { done(kModalResultCancel); });
}

void TfrmAgree::Button1Click(QObject*) { RecordAgreement(settings_); }

// QDialog's own reject() would give 0, which here means that the dialog still runs.
void TfrmAgree::reject() { done(kModalResultCancel); }

void TfrmAgree::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimising; the
    // window then keeps its place and focus.
    if (event->spontaneous()) return;
    CentreOnScreen(this);
    Memo1->setFocus(Qt::OtherFocusReason);
}

// At 695 × 383 the memo gets 695 - 7 - 7 = 681 by 383 - 8 - 38 = 337, its size from the
// constructor. The buttons follow the bottom edge only.
void TfrmAgree::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Memo1->resize(width() - Memo1->x() - kMemoRightGap, height() - Memo1->y() - kMemoBottomGap);
    Button1->move(Button1->x(), height() - kButtonBottomGap);
    Button2->move(Button2->x(), height() - kButtonBottomGap);
}

void TfrmAgree::keyPressEvent(QKeyEvent* event) {
    // Esc does not close this dialog; only the buttons and the close box do.
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
        // Passed on to QDialog, Esc would call reject() and close with Cancel.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// A QPushButton without autoDefault ignores Enter, so the click has to be made here. Returning
// true ends the event before the button or the dialog sees it.
bool TfrmAgree::eventFilter(QObject* watched, QEvent* event) {
    // Enter presses the button that has the focus, as Space does.
    if (event->type() == QEvent::KeyPress && (watched == Button1 || watched == Button2)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            static_cast<QPushButton*>(watched)->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kolvara
