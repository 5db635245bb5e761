#pragma once
// Names and paths on one line. A name may hold a line break, a tab or another
// control character; drawn as it is, a line break splits the line and a tab
// takes a run of space or cuts the text. Every single-line place shows such a
// character as a visible mark instead: "⏎" for a line break, "⇥" for a tab,
// the control picture ("␀" … "␟", "␡") for the rest. The whole text stays for
// tooltips and for everything that is not drawn. Pure; any thread.

#include <QString>

QString oneLineText(const QString& text);
