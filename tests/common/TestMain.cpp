/*
 * Prepares the test run: an offscreen Qt platform, gtest flags taken out of the arguments, and
 * documents, app data and settings paths pointed at folders inside one scratch folder. The clock
 * scale is set before any test runs.
 */
#include "link/ui/DialogFit.h"
#include "platform/system/Clock.h"
#include "tests/common/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Set before QApplication exists, which reads it to pick its platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Called first, so gtest removes its own flags before QApplication sees the arguments.
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // As the program's start-up does, so that the boxes the tests meet are the user's.
    FitDialogsAsTheyShow(&app);

    const QString root = testing_env::TemporaryRoot();
    for (const char* folder : {"documents", "appdata", "settings"})
        QDir(root).mkpath(QString::fromLatin1(folder));
    qputenv("VELMORA_DOCUMENTS", QFile::encodeName(root + "/documents"));
    qputenv("VELMORA_APPDATA", QFile::encodeName(root + "/appdata"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, root + "/settings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + "/settings");

    platform::Clock::SetScale(testing_env::kDefaultTimeScale);
    return RUN_ALL_TESTS();
}
