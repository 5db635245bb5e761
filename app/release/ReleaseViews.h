#pragma once
// Makes the What's New and About views the makers of the "whatsnew" and
// "about" tool windows. The application installs them at launch; tests that
// open those windows install them too. Main thread only.

#include <QIcon>

namespace ReleaseViews {
void installMakers();
// The application's icon (the desktop theme's file manager icon).
QIcon applicationIcon();
} // namespace ReleaseViews
