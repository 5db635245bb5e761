#pragma once
// The OpenSSH client tools the ssh layer starts, by absolute path. Tests may
// point one elsewhere (a program that is missing, or one that records that
// it ran).

#include <QString>

namespace SSHPrograms {

inline QString ssh = QStringLiteral("/usr/bin/ssh");
inline QString sftp = QStringLiteral("/usr/bin/sftp");
inline QString sshKeygen = QStringLiteral("/usr/bin/ssh-keygen");
inline QString sshKeyscan = QStringLiteral("/usr/bin/ssh-keyscan");

} // namespace SSHPrograms
