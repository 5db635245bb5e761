#pragma once
// Small texts the deploy views share. Main thread only.

#include <QString>

namespace DeployTexts {

// A local folder for display: the home folder as "~", an em dash for none.
QString folderLabel(const QString& path);

} // namespace DeployTexts
