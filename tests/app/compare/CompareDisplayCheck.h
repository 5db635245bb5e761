#pragma once
// Runs one of the compare editor's check programs (tests/helpers) on a
// private Xvfb with a window manager, in a scratch folder of its own, and
// expects every step it names to have said "ok". Skips loudly without Xvfb.
#include "tests/support/PrivateDisplay.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

inline void expectCompareCheckSteps(const QString& program, const QString& scratchName, const QStringList& steps)
{
    PrivateDisplay display(PrivateDisplay::Options{.windowManager = true});
    if (display.name().isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: no Xvfb to run the compare window on";
    const PrivateDisplay::Check check = display.runCheck(program, {TestHome::makeScratchFolder(scratchName)});
    ASSERT_TRUE(check.finished);
    const std::string output = check.output.toStdString();
    EXPECT_EQ(check.exitCode, 0) << "the program ended early:\n" << output;
    for (const QString& step : steps) {
        SCOPED_TRACE(step.toStdString());
        EXPECT_EQ(check.said.value(step, QStringLiteral("(not reached)")).toStdString(), "ok") << output;
    }
}
