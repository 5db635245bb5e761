#pragma once
// Saving a host key the user accepted. (The question itself is asked by the
// application.)

#include <QString>

namespace HostKeyPrompt {

// Adds the key line to "~/.ssh/known_hosts" (the passwd home, where ssh
// reads it): makes "~/.ssh" 0700 when missing, then appends to the file,
// creating it 0600, with a line feed first when the file does not end in
// one. Appending keeps whatever the file holds (lines in any encoding,
// lines ssh added meanwhile) and writes through a symbolic link. False when
// the line holds a line break or the write fails.
bool trustHostKey(const QString& line);

} // namespace HostKeyPrompt
