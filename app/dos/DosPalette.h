#pragma once
// The colours and the font of the DOS text-mode screen: the sixteen-colour
// text-mode palette (2/3 and 1/3 are 170 and 85 of 255), the system's fixed
// font at 14 pixels and its character width, the advance of "M", which is
// the unit of every column of the listing. Made once, on first use; main
// thread only.

#include <QColor>
#include <QFont>

namespace DosPalette {

QColor blue();          // the screen's ground
QColor cyan();          // title line, key bar, cursor bar, frame and column lines
QColor lightGray();     // the default text; plain files
QColor white();         // folders, the parent entry, the path, free space, key numbers, the help box
QColor brightYellow();  // marked entries and their count, the help title, questions
QColor brightGreen();   // programs, scripts and desktop entries
QColor brightMagenta(); // archives and disk images
QColor brightCyan();    // images, the sort name, "Press any key", messages
QColor black();         // texts on cyan, the ground of the key numbers
QColor brightRed();     // the pane's error in the prompt line
QColor darkRed();       // the help box's ground

const QFont& font();
// The advance of "M" in font().
qreal cellWidth();

} // namespace DosPalette
