#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

namespace kolvara {

class ResultView;

// A window with the text art of one conversion, its length in characters and
// a button that copies it as HTML. Freed when closed.
class TfrmResult : public QWidget {
    Q_OBJECT
  public:
    // A hidden window owned by owner: it stays above it and goes with it.
    explicit TfrmResult(QWidget* owner);

    ResultView* RichEdit1;
    QFrame* Panel1;
    QPushButton* Button1;
    QLabel* Label1;

    void Button1Click();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void FormShow();
    void FormClose();
};

}  // namespace kolvara
