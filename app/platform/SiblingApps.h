#pragma once
// The maker's other applications: their display names by identifier, and the
// disk analyser, which is handed a folder through its URL scheme "dunmore".
// Whether the analyser is installed is asked of the desktop (GIO: a handler
// for x-scheme-handler/dunmore) at every call. Main thread only.

#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

// Identifier (lower case, also the URL scheme of those that take replies)
// and display name.
const QList<std::pair<QString, QString>>& siblingApps();

// The display name of an identifier (letter case ignored); any other
// identifier unchanged.
QString siblingAppName(const QString& identifier);

// True when the desktop knows an application for "dunmore://analyze".
bool isDiskAnalyserInstalled();

// Opens the analyser on the folder; the beep when it is not installed.
void openInDiskAnalyser(const QUrl& folder);
