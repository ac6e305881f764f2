#include <gtest/gtest.h>

#include <QApplication>

#include "FakeDesktop.h"
#include "ads/WebText.h"
#include "app/TfrmMain.h"
#include "common/qt/ProgramFont.h"
#include "common/qt/Translations.h"
#include "support/LocalHttpServer.h"

// Qt tests run on the offscreen platform unless a display is asked for.
int main(int argc, char** argv) {
    kolvara::InitWebText();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kolvara::InstallFontSubstitutions();
    kolvara::InstallQtTranslations();
    // Beneath each test's own: error boxes are recorded, not shown, and every
    // main window fetches its list from a loopback port where nothing listens,
    // unless a test serves one itself.
    kolvara::test::FakeDesktop desktop;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
