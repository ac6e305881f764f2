#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;

namespace kolvara {

class ResultView;

// A window with the text art of one conversion, its length in characters and
// a button that copies it as HTML. Ctrl+S saves the HTML to a file. Freed when
// closed.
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
    // Asks for a file and writes the document's HTML there: the HTML part of
    // the copy button's payload, a complete UTF-8 document. The old file is
    // replaced only once the new one is whole; the document and its selection
    // stay as they are.
    void SaveAsHtml();
    // The picture file the text was made from; empty for a pasted picture.
    void SetPictureFile(const QString& path) { pictureFile_ = path; }
    // Where the save dialog starts: the picture's folder and name, with ".html".
    QString SuggestedSavePath() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void FormShow();
    void FormClose();

    QString pictureFile_;
};

}  // namespace kolvara
