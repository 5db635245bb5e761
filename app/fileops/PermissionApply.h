#pragma once
// Carrying out a permission change on local items: the direct change off
// the main thread, then one alert for the items that failed, which offers to
// change them as an administrator through pkexec and the project's helper.
// Main thread only, except the direct change itself.

#include "core/permissions/Permissions.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// Settings: the pkexec program, and the helper it runs (by default the one
// next to the application, else the installed one).
inline const QString permissionsPkexecKey = QStringLiteral("PermissionsPkexecPath");
inline const QString permissionsHelperKey = QStringLiteral("PermissionsHelperPath");

// The editor's onApply for the selected items: closes the editor with
// `close`, then applies the change.
std::function<void(const PermissionChange&)> permissionApplyHandler(const QList<PermissionSelected>& selected,
                                                                    std::function<void()> close);

// Sets the attributes off the main thread, tells the items' folders to
// reload and reports what failed. `selected` are items that were no links
// when the sheet read them: one met as a link now, or as another item (or
// gone), was swapped since, is left alone, and the user is told. `finished`
// (may be empty) runs once all of it, the alerts included, is over.
void applyPermissionChange(const PermissionChange& change, const QList<PermissionSelected>& selected,
                           std::function<void()> finished = {});

// Runs the commands as root through pkexec and the helper without waiting
// for it: the window stays live while the system's password dialog is up.
// `done` gets, on a later turn of the main thread, nothing when they ran,
// when the password dialog was dismissed or when there were none; otherwise
// the message for the user. Runs go one at a time: one asked for while
// another is under way starts when that one has ended.
void runAsAdministrator(const QList<QStringList>& commands, std::function<void(std::optional<QString>)> done);
