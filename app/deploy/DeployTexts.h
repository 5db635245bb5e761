#pragma once
// Small texts the deploy views share. Main thread only.

#include <QString>

namespace DeployTexts {

// A local folder for display: the home folder as "~", an em dash for none.
QString folderLabel(const QString& path);

// A text for a label that wraps at blanks in a narrow place (the row's
// result, the confirmation): line breaks and tabs of names as their marks,
// a run longer than a line shortened in the middle. The label's tooltip
// keeps the text as it is.
QString shownOnLines(const QString& text);

} // namespace DeployTexts
