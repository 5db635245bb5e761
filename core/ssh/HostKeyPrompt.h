#pragma once
// Saving a host key the user accepted. (The question itself is asked by the
// application.)

#include <QString>

#include <expected>

namespace HostKeyPrompt {

// Adds the key line to "~/.ssh/known_hosts" (the passwd home, where ssh
// reads it): makes "~/.ssh" 0700 when missing, then appends to the file,
// creating it 0600, with a line feed first when the file does not end in
// one. Appending keeps whatever the file holds (lines in any encoding,
// lines ssh added meanwhile) and writes through a symbolic link.
// When the line holds a line break or the write fails: "The key could not be
// saved in ~/.ssh/known_hosts." followed by why, in the words of the other
// file failures: the folder that takes no new entry (the home for a missing
// ~/.ssh, or ~/.ssh for a missing file) or is gone, or the file's own
// sentence (its permission, a full disk …).
std::expected<void, QString> trustHostKey(const QString& line);

} // namespace HostKeyPrompt
