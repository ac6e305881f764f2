// kolvara: the desktop program.
#include <QMessageBox>
#include <cstdio>

#include "app/Application.h"
#include "app/TfrmMain.h"
#include "common/AppInfo.h"
#include "convert/qt/FontMeasurer.h"

int main(int argc, char** argv) {
    kolvara::Application app(argc, argv);
    kolvara::InstallFontSubstitutions();
    std::unique_ptr<kolvara::TfrmMain> frmMain;
    try {
        frmMain = std::make_unique<kolvara::TfrmMain>();
    } catch (const std::exception& e) {
        // Nothing is shown yet: the last-resort box, then out.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                        QString::fromUtf8(e.what()), QMessageBox::Ok);
        box.exec();
        return 1;
    }
    frmMain->show();
    const int code = app.exec();
    frmMain.reset();
    return code;
}
