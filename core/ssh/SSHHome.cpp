/*
 * Takes the home folder from the password database, with AppPaths::home() as the fallback, and
 * puts it in place of a leading tilde.
 */
#include "SSHHome.h"

#include "core/platform/AppPaths.h"

#include <QFile>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace SSHHome {

QString folder()
{
    // getpwuid_r: any thread may ask.
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && *found->pw_dir)
        return QFile::decodeName(found->pw_dir);
    return AppPaths::home();
}

QString expanded(const QString& path)
{
    if (path == u"~")
        return folder();
    // mid(1) keeps the slash, so "~/x" becomes "/home/u/x", while "~bob/x" stays as it is.
    if (path.startsWith(u"~/"))
        return folder() + path.mid(1);
    return path;
}

} // namespace SSHHome
