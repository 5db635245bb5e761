#pragma once
// An environment as the list of "NAME=value" texts a child process is given
// (execve, PtyProcess). Pure; any thread.

#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One text per entry, the name, "=" and the value, in the dictionary's own order.
QStringList environmentStrings(const QHash<QString, QString>& environment);

// This process's environment as a dictionary (a name set twice keeps its last value).
QHash<QString, QString> processEnvironment();
