#pragma once
// One progress line sftp draws for a file while it transfers it.

#include <QString>
#include <QtGlobal>

struct SFTPProgressLine {
    QString name;     // as sftp printed it
    int percent = 0;  // 0 to 100
    qint64 bytes = 0; // of this file, so far

    bool operator==(const SFTPProgressLine&) const = default;
};
