#include "app/TfrmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QValidator>

#include "app/Application.h"
#include "app/PreviewImage.h"
#include "common/AppInfo.h"
#include "common/Error.h"
#include "components/qt/FormCtrl.h"
#include "convert/ConvertRun.h"
#include "convert/Estimate.h"
#include "convert/GridMath.h"
#include "convert/StringField.h"
#include "convert/qt/FontMeasurer.h"
#include "result/qt/ResultView.h"
#include "result/qt/TfrmResult.h"

namespace kolvara {
namespace {

constexpr QRgb kSilver = 0xFFC0C0C0;

// Keeps the string field to what code page 932 can hold: anything else is
// refused with a message and the field keeps its text.
class StringFieldValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        try {
            StringFieldText(input.toStdString());
            return Acceptable;
        } catch (const Error& e) {
            const QString message = QString::fromUtf8(e.what());
            // Shown once the edit has finished handling the key.
            QTimer::singleShot(0, [message] { ShowException(Error(message.toStdString())); });
            return Invalid;
        }
    }
};

QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, int w, int h) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, w, h);
    return label;
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(457, 320);
    setFont(ProgramFont());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    setPalette(pal);
    setAutoFillBackground(true);

    Button1 = new QPushButton(QStringLiteral("作成開始"), this);
    Button1->setGeometry(8, 144, 153, 25);
    Button1->setEnabled(false);

    Panel1 = new QLabel(QStringLiteral("画像ファイルをドラッグ＆ドロップしてください"), this);
    Panel1->setGeometry(168, 40, 281, 257);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setWordWrap(true);
    QFont panelFont = font();
    panelFont.setBold(true);
    panelFont.setPixelSize(13);
    Panel1->setFont(panelFont);
    QPalette panelPalette = Panel1->palette();
    panelPalette.setColor(QPalette::Window, QColor::fromRgb(kSilver));
    Panel1->setPalette(panelPalette);
    Panel1->setAutoFillBackground(true);

    Image1 = new PreviewImage(Panel1);
    Image1->setGeometry(1, 1, 279, 255);
    Image1->hide();  // the panel's caption shows until a picture covers it

    FormCtrl1 = new TFormCtrl(this);

    Edit1 = new QLineEdit(QStringLiteral("■"), this);
    Edit1->setGeometry(80, 80, 49, 20);
    Edit1->setMaxLength(kMaxStringFieldChars);
    Edit1->setValidator(new StringFieldValidator(Edit1));

    Label1 = MakeLabel(this, QString(), 8, 112, 0, 12);
    Label1->setAlignment(Qt::AlignCenter);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setGeometry(80, 48, 49, 20);
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setCompleter(nullptr);
    for (int rows = 8; rows <= 64; rows += 8) ComboBox1->addItem(QString::number(rows));
    ComboBox1->setCurrentIndex(3);
    ComboBox1->lineEdit()->setMaxLength(3);
    ComboBox1->lineEdit()->installEventFilter(this);

    Label2 = MakeLabel(this, QStringLiteral("高さ(行数):"), 19, 52, 55, 12);
    Label3 = MakeLabel(this, QStringLiteral("使用文字:"), 19, 84, 50, 12);

    LinkLabel1 = MakeLabel(this, QStringLiteral("RIVOソフト ホームページへ..."), 11, 184, 149, 12);
    LinkLabel1->adjustSize();

    lblSize = MakeLabel(this, QString(), 168, 302, 281, 12);

    Label4 = MakeLabel(this, QStringLiteral("フォント:"), 11, 228, 40, 12);
    Label4->hide();
    ComboBox2 = new QComboBox(this);
    ComboBox2->setGeometry(16, 248, 137, 20);
    ComboBox2->hide();

    Timer1 = new QTimer(this);
    Timer1->setInterval(10);
    lblCm = MakeLabel(this, QString(), 48, 6, 20, 12);
    QPalette cmPalette = lblCm->palette();
    cmPalette.setColor(QPalette::WindowText, Qt::blue);
    lblCm->setPalette(cmPalette);

    Bevel1 = new QFrame(this);
    Bevel1->setGeometry(0, 24, 457, 2);
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);

    Timer2 = new QTimer(this);
    Timer2->setInterval(15000);
    Label5 = MakeLabel(this, QStringLiteral("【広告】"), 6, 6, 36, 12);

    setTabOrder(Button1, ComboBox1);
    setTabOrder(ComboBox1, Edit1);
    Panel1->setFocusPolicy(Qt::NoFocus);

    FormCtrl1->SetDoubleBuffered(false);
    FormCtrl1->SetAcceptDropFiles(true);
    FormCtrl1->SetAcceptMoves(kAcceptBothMoves);
    FormCtrl1->SetResizeEx(false);
    FormCtrl1->OnDropFile = [this](QObject* sender, const QStringList& files) {
        FormCtrl1DropFile(sender, files);
    };

    auto change = [this](QObject* sender) {
        return [this, sender] { RunGuarded([this, sender] { ComboBox1Change(sender); }); };
    };
    connect(ComboBox1, &QComboBox::editTextChanged, this, change(ComboBox1));
    connect(Edit1, &QLineEdit::textChanged, this, change(Edit1));
    connect(ComboBox2, &QComboBox::currentTextChanged, this, change(ComboBox2));
    connect(Button1, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { Button1Click(Button1); }); });

    FormCreate();
}

TfrmMain::~TfrmMain() { FormDestroy(); }

void TfrmMain::FormCreate() {
    lblCm->move(frameGeometry().width(), lblCm->y());
    {
        const QSignalBlocker block(ComboBox2);
        ComboBox2->clear();
        ComboBox2->addItems(QFontDatabase::families());
        ComboBox2->setCurrentIndex(-1);
    }
    setFocus(Qt::OtherFocusReason);  // no control has the focus at first
    Label1->clear();
    Label1->adjustSize();
    setWindowTitle(QString::fromUtf8(kAppTitle));
}

void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_ || event->spontaneous()) return;
    shown_ = true;
    // Centred on the screen when first shown.
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    RunGuarded([this] { FormShow(); });
}

void TfrmMain::FormShow() {}

void TfrmMain::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

void TfrmMain::FormClose() { QCoreApplication::quit(); }

void TfrmMain::FormDestroy() {}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ComboBox1->lineEdit() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Keys without a character (Delete, arrows, Home, End, Tab) keep working.
        if (text.isEmpty() || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Tab ||
            key->key() == Qt::Key_Backtab) {
            return false;
        }
        return ComboBox1KeyPress(ComboBox1, text.at(0).unicode()) == 0;
    }
    return QWidget::eventFilter(watched, event);
}

char16_t TfrmMain::ComboBox1KeyPress(QObject*, char16_t key) {
    return key >= u'0' && key <= u'9' ? key : 0;
}

std::string TfrmMain::StringFieldBytes() const {
    return StringFieldText(Edit1->text().toStdString());
}

void TfrmMain::ComboBox1Change(QObject*) { UpdateEstimate(StringFieldBytes()); }

void TfrmMain::UpdateEstimate(const std::string& text) {
    const FontMeasurer measurer(font());
    const std::optional<std::string> label =
        kolvara::UpdateEstimate(ComboBox1->currentText().toStdString(), text, measurer,
                                picture_.Width(), picture_.Height());
    Label1->setText(label ? QString::fromStdString(*label) : QString());
    Label1->adjustSize();
    Button1->setEnabled(label.has_value());
}

void TfrmMain::FormCtrl1DropFile(QObject*, const QStringList& files) {
    if (files.isEmpty()) return;
    currentPictureFile_ = files.at(0);
    picture_ = LoadPicture(currentPictureFile_);  // a failure keeps the previous picture
    Image1->SetPicture(picture_.Image());
    Image1->show();
    lblSize->setText(QString::fromStdString(
        SizeLabel(currentPictureFile_.toStdString(), picture_.Width(), picture_.Height())));
    ComboBox1Change(nullptr);
}

void TfrmMain::Button1Click(QObject*) {
    auto* form = new TfrmResult(this);
    try {
        form->setWindowTitle(currentPictureFile_);
        const int32_t rows = ParseRows(ComboBox1->currentText().toStdString());
        const std::string text = StringFieldBytes();
        const FontMeasurer measurer(form->RichEdit1->font());
        ConvertPictureToText(form->RichEdit1->Document(), picture_.View(), rows, text, measurer);
        form->RichEdit1->DocumentChanged();
    } catch (...) {
        delete form;  // never shown
        throw;
    }
    form->show();
}

}  // namespace kolvara
