#pragma once
// Where the application keeps its files, all derived from HOME and the XDG
// variables at the time of the call (tests point them at temporary folders).

#include <QString>

namespace AppPaths {

QString home();                 // $HOME
QString configHome();           // $XDG_CONFIG_HOME or ~/.config
QString dataHome();             // $XDG_DATA_HOME or ~/.local/share
QString cacheHome();            // $XDG_CACHE_HOME or ~/.cache
QString runtimeDir();           // $XDG_RUNTIME_DIR or a private folder in /tmp

QString appSupport();           // dataHome()/VorelRuduzova: the application's stores
QString appConfig();            // configHome()/VorelRuduzova: user defaults
QString languagePacks();        // dataHome()/"Vorel Ruduzova"/Languages
QString appFile(const QString& relative); // appSupport()/relative

// XDG user folders from user-dirs.dirs ("DOWNLOAD", "DOCUMENTS", "DESKTOP",
// "MUSIC", "PICTURES", "VIDEOS", "PUBLICSHARE", "TEMPLATES"), falling back to
// the usual English folder under home; empty for a name not in that list.
// Values are "$HOME/..." or absolute paths, as xdg-user-dirs writes them.
QString userDir(const QString& xdgName);
QString downloads();
QString documents();
QString desktop();
QString pictures();
QString music();
QString videos(); // stands for "Movies"

// Makes `path` when it is one of the user folders above and nothing is
// there, as the desktop's own tools (xdg-user-dirs) make them at login, so
// that a folder that never was is not taken for one that went away. Whether
// it made it.
bool makeMissingUserDir(const QString& path);

} // namespace AppPaths
