#pragma once
// Names and paths on one line. A name may hold a line break, a tab or another
// control character; drawn as it is, a line break splits the line and a tab
// takes a run of space or cuts the text. Every single-line place shows such a
// character as a visible mark instead: "⏎" for a line break, "⇥" for a tab,
// the control picture ("␀" … "␟", "␡") for the rest. The whole text stays for
// tooltips and for everything that is not drawn. Pure; any thread.

#include <QString>
#include <QStringList>

#include <optional>

QString oneLineText(const QString& text);
// Names one a line, as a question lists them: each on its line with the
// same marks, so that a line break inside a name makes no line of its own.
QString oneLineNames(const QStringList& names);

// A name in a one-line edit field, with the same marks, one for each
// character (a CR LF pair shows two), so that an edit lays over the name:
// the field shows oneLineField(name) and takes back
// nameFromOneLineField(name, edited). What the user left as it was keeps
// its characters (a line break stays a line break); the stretch they changed
// is taken from the field. None when that cannot be told exactly: the
// changed stretch holds a mark while the name has a character shown as that
// mark. `name` as the lists show it (FileItem::name); NameEdit then lays it
// over the name's bytes.
QString oneLineField(const QString& name);
std::optional<QString> nameFromOneLineField(const QString& name, const QString& edited);
// Why nameFromOneLineField gave none for `name`: the sentence a field
// that refuses the edit shows.
QString oneLineFieldRefusal(const QString& name);
