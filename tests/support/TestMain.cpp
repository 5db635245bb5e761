// Shared main of every test executable: isolates HOME, then starts the Qt
// application object the tests need (a GUI one for the interface tests).
#include "TestHome.h"

#include <gtest/gtest.h>

#ifdef VOREL_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    TestHome::install();
    ::testing::InitGoogleTest(&argc, argv);
#ifdef VOREL_TEST_GUI
    // CTest lists the tests by running the executable without the test
    // environment; without a display that must not abort the listing.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY")
        && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
