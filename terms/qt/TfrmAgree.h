#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace kolvara {

class TIniFileIo;

// Modal results of a dialog: 0 while it runs.
inline constexpr int kModalResultOk = 1;
inline constexpr int kModalResultCancel = 2;

// The terms-of-use dialog: agreeing stores the flag in the main window's
// settings and closes with OK; refusing or the close box gives Cancel.
class TfrmAgree : public QDialog {
    Q_OBJECT
  public:
    // settings is the main window's settings component; it outlives the dialog.
    explicit TfrmAgree(TIniFileIo& settings, QWidget* parent = nullptr);

    QPlainTextEdit* Memo1;
    QPushButton* Button1;
    QPushButton* Button2;

    // Stores the agreement. Runs with the modal result already OK, so a write
    // failure shown from here still lets the dialog close with OK.
    void Button1Click(QObject* sender);

    // The close box and the system menu give Cancel.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TIniFileIo& settings_;
};

}  // namespace kolvara
