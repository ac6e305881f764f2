#include <gtest/gtest.h>

#include <QApplication>

#include "ads/WebText.h"
#include "app/TfrmMain.h"
#include "common/qt/Translations.h"
#include "convert/qt/FontMeasurer.h"
#include "support/LocalHttpServer.h"

// Qt tests run on the offscreen platform unless a display is asked for.
int main(int argc, char** argv) {
    kolvara::InitWebText();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kolvara::InstallFontSubstitutions();
    kolvara::InstallQtTranslations();
    // Every main window of the tests fetches its advertisement list from a
    // loopback port where nothing listens, unless a test serves one itself.
    kolvara::SetAdListUrl(kolvara::test::DeadLoopbackUrl("/affiliate/cm01.txt"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
