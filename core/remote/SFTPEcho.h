#pragma once
// What a batch run of sftp echoed: in batch mode sftp prints "sftp> " and
// each command line before it runs it, so the last echoed line of a run that
// stopped is the line that failed (or was running). Lines end at any of the
// breaks a terminal run splits at; blanks around a line are ignored. Only a
// line that starts with the prompt counts: sftp's messages and meter lines
// never do. Any thread.

#include <QString>
#include <QStringList>

namespace SFTPEcho {

// The echoed command lines, in order, without the prompt.
QStringList commands(const QString& output);

} // namespace SFTPEcho
