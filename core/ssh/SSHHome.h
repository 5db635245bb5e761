#pragma once
// The home folder as ssh sees it: the one in the password database for the
// real user, not $HOME. The files ssh reads ("~/.ssh/known_hosts",
// "~/.ssh/config") and the ones this layer writes for it live there.

#include <QString>

namespace SSHHome {

// The real user's home folder from passwd; $HOME when passwd has none.
QString folder();

// A leading "~" (alone or followed by "/") replaced by folder(); any other
// path is returned as it is.
QString expanded(const QString& path);

} // namespace SSHHome
