#pragma once
// What a batch run of sftp echoed: in batch mode sftp prints "sftp> " and
// each command line before it runs it, so the last echoed line of a run that
// stopped is the line that failed (or was running). Lines end at any of the
// breaks a terminal run splits at; blanks around a line are ignored. Only a
// line that starts with the prompt counts: sftp's messages and meter lines
// never do. Any thread.

#include <QString>
#include <QStringList>

#include <optional>

namespace SFTPEcho {

// The echoed command lines, in order, without the prompt.
QStringList commands(const QString& output);

// The line a batch stopped at (its output, and the failure's one line)
// when that line is a "rename -l" the server refused with sftp's bare
// "Failure": the plain rename refuses a name that is taken, and sftp says
// no more. Nothing for any other stop.
std::optional<QString> refusedRename(const QString& output, const QString& message);

} // namespace SFTPEcho
