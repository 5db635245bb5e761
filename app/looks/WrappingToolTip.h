#pragma once
// A tooltip that keeps within the screen. A plain-text tooltip is one line
// per line of its text, as wide as that line: a long name or path runs past
// the screen's edge and its end is cut off. This gives the text as rich text,
// which a tooltip wraps, with a break opportunity (U+200B, which shows
// nothing) inside every run of more than `runLength` characters without a
// blank, so that a long name wraps too. The whole text shows, line breaks
// and blanks as they are. Pure; any thread.

#include <QString>

inline constexpr qsizetype wrappingToolTipRunLength = 20;

QString wrappingToolTip(const QString& text);
// The text a wrapping tooltip shows (for tests and for copying).
QString wrappingToolTipText(const QString& toolTip);
