#pragma once
// A window's FTP and WebDAV panes in a test keep no password: the keyring is
// asked for none and a save or a removal succeeds storing nothing, so no
// case reaches the desktop's keyring.

#include "app/remote/RemoteFolderModel.h"

#include <optional>

inline void keepNoServerPasswords()
{
    RemoteFolderModel::Services& services = RemoteFolderModel::services();
    services.readPassword = [](const QString&, const QString&, QObject*, const auto& answer) { answer(std::nullopt); };
    services.writePassword = [](const QString&, const QString&, const QString&, QObject*, const auto& done) {
        done(true);
    };
    services.removePassword = [](const QString&, const QString&, QObject*, const auto& done) { done(true); };
}
