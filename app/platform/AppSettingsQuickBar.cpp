// The quick bar's settings, apart from the rest of AppSettings because the
// shortcut's stored form belongs to the global hot key (X11 and GIO), which
// the search client's fuzz target does not link.
#include "AppSettings.h"

#include "core/platform/UserDefaults.h"

#include <QJsonDocument>

bool AppSettings::quickBarEnabled(UserDefaults& defaults)
{
    return defaults.boolValue(QString::fromLatin1(quickBarEnabledKey)).value_or(true);
}

GlobalHotkey::Shortcut AppSettings::quickBarShortcut(UserDefaults& defaults)
{
    if (const std::optional<QByteArray> data = defaults.dataValue(QString::fromLatin1(quickBarHotkeyKey))) {
        const QJsonDocument document = QJsonDocument::fromJson(*data);
        if (document.isObject())
            if (const auto stored = GlobalHotkey::Shortcut::fromJson(document.object()))
                return *stored;
    }
    return GlobalHotkey::Shortcut::defaultShortcut();
}

void AppSettings::setQuickBarShortcut(const GlobalHotkey::Shortcut& shortcut, UserDefaults& defaults)
{
    defaults.setData(QString::fromLatin1(quickBarHotkeyKey),
                     QJsonDocument(shortcut.toJson()).toJson(QJsonDocument::Compact));
}
