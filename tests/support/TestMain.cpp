// Shared main of every test executable: isolates HOME, then starts the Qt
// application object the tests need (a GUI one for the interface tests).
// A whole program runs as one process, so each case starts with an empty
// home (TestHome::reset); singletons a case changes are put back by its
// fixture.
#include "TestHome.h"

#include "core/platform/Digest.h"

#include <gtest/gtest.h>

#ifdef VOREL_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {
class FreshHomePerCase : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { TestHome::reset(); }
};
} // namespace

int main(int argc, char** argv)
{
    Digest::keepLibraryStateUntilExit();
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
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerCase);
    return RUN_ALL_TESTS();
}
