#pragma once
// Test isolation: every test process gets a fresh HOME and XDG folders inside
// one temporary directory, so no test ever reads or writes the real home.

#include <QString>

namespace TestHome {

// Creates the temporary home and points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR into it. Call once,
// before any Qt object exists. The folder is removed at process exit.
// With VOREL_TEST_HOME_DIR set (a test rerunning itself as another user,
// see ThrowawayUser.h) that folder is the home instead, and stays.
void install();

// The temporary home folder made by install().
QString path();

// A fresh empty folder inside the temporary home (for a test's own files).
QString makeScratchFolder(const QString& name);

} // namespace TestHome
