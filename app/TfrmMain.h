#pragma once

#include <QWidget>

#include "convert/qt/Picture.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kolvara {

class PreviewImage;
class TFormCtrl;

// The main window: drop a picture, choose rows and string, read the estimate,
// start a conversion.
class TfrmMain : public QWidget {
    Q_OBJECT
  public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Controls, in the order the window declares them.
    QPushButton* Button1;
    PreviewImage* Image1;
    TFormCtrl* FormCtrl1;
    QLineEdit* Edit1;
    QLabel* Label1;
    QComboBox* ComboBox1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Panel1;
    QLabel* LinkLabel1;
    QLabel* lblSize;
    QLabel* Label4;
    QComboBox* ComboBox2;
    QTimer* Timer1;
    QLabel* lblCm;
    QFrame* Bevel1;
    QTimer* Timer2;
    QLabel* Label5;

    // Handlers.
    void FormCtrl1DropFile(QObject* sender, const QStringList& files);
    // Filters a typed character of the rows field: returns it, or 0 to discard it.
    char16_t ComboBox1KeyPress(QObject* sender, char16_t key);
    void ComboBox1Change(QObject* sender);
    void Button1Click(QObject* sender);

    const QString& CurrentPictureFile() const { return currentPictureFile_; }
    const Picture& CurrentPicture() const { return picture_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    void UpdateEstimate(const std::string& text);
    std::string StringFieldBytes() const;

    QString currentPictureFile_;
    Picture picture_;
    bool shown_ = false;
};

}  // namespace kolvara
