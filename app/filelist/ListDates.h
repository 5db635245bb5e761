#pragma once
// The one form of a date in a list's date column: the folder panes' and every
// server pane's (SFTP, FTP, WebDAV, object store). Main thread.

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace ListDates {

// The moment in local time, in the locale's short date and time.
QString text(const QDateTime& date, const QLocale& locale = QLocale::system());

// A server listing's date text (RemoteEntry::modified) in that form when
// RemoteDate reads it (clock time in the system zone), else the text as the
// server gave it.
QString serverText(const QString& modified, const QLocale& locale = QLocale::system());

} // namespace ListDates
