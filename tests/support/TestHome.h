#pragma once
// Test isolation: every test process gets a fresh HOME and XDG folders inside
// one temporary directory, so no test ever reads or writes the real home, and
// every test case starts with them empty (reset(), called by the shared main
// before each case), so cases of one process keep to themselves.

#include <QString>

namespace TestHome {

// Creates the temporary home and points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR into it. Call once,
// before any Qt object exists. The folder is removed at process exit.
// With VOREL_TEST_HOME_DIR set (a test rerunning itself as another user,
// see ThrowawayUser.h) that folder is the home instead, and stays.
void install();

// Puts back the environment variables as they were before the first case,
// detaches what a case mounted there, empties the temporary home (but for
// the lasting folders) and makes its XDG folders again, then has the
// application's settings (UserDefaults::standard()) read their now missing
// file, so the next case finds the home as a fresh process would. Does
// nothing in a home handed down by a parent test (VOREL_TEST_HOME_DIR).
void reset();

// The temporary home folder made by install().
QString path();

// A fresh empty folder inside the temporary home (for a test's own files).
QString makeScratchFolder(const QString& name);

// A fresh empty folder that reset() leaves alone, for what a test keeps for
// the whole process (a private bus that a library stays connected to).
QString makeLastingFolder(const QString& name);

// For a case in a process of its own (own-process.txt) that must meet the
// file modes root passes by: hands the home to nobody (65534) and gives up
// root for good. True when it did, or when the process was not root.
bool giveUpRoot();

} // namespace TestHome
