/*
 * Holds the shared explorer settings in memory and mirrors them to the user defaults. The
 * constructor fills the members directly, without signals or writes; after that, getters answer
 * from memory and each setter updates its member before announcing, so a slot that reads back gets
 * the new value. Later edits to the defaults from elsewhere are not picked up.
 */
#include "RuduzovaPreferences.h"

#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"

#include <QCoreApplication>

namespace {

QString keyText(const char* key)
{
    return QString::fromLatin1(key);
}

} // namespace

// Made once, on the first call, and not deleted here, so it can still be read during static
// teardown. If that call comes from another thread, the object is moved to the application's
// thread, so queued signals to it arrive there.
RuduzovaPreferences& RuduzovaPreferences::shared()
{
    static RuduzovaPreferences* instance = [] {
        auto* made = new RuduzovaPreferences(UserDefaults::standard());
        if (QCoreApplication* app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *instance;
}

// A missing or unknown value falls back to a default instead of failing. A stored look that parses
// but is not selectable is ignored as well, leaving the member's initial one.
RuduzovaPreferences::RuduzovaPreferences(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults)
{
    showsHiddenFiles_ = defaults_.boolValue(keyText(showsHiddenFilesKey)).value_or(false);
    if (const std::optional<QString> raw = defaults_.stringValue(keyText(viewModeKey)))
        lastViewMode_ = fileViewModeFromString(*raw).value_or(FileViewMode::details);
    listThumbnails_ = defaults_.boolValue(keyText(listThumbnailsKey)).value_or(true);
    if (const std::optional<QString> raw = defaults_.stringValue(keyText(styleKey)))
        if (const std::optional<RuduzovaStyle> look = RuduzovaStyle::fromString(*raw); look && look->isSelectable())
            style_ = *look;
    if (const std::optional<QString> raw = defaults_.stringValue(keyText(layoutKey)))
        layout_ = ruduzovaLayoutFromString(*raw).value_or(RuduzovaLayout::ruduzova);
}

// The equality test also stops a slot that sets the same layout again from looping. The signal
// goes out before the write, so a slot reading the defaults directly still finds the old layout.
void RuduzovaPreferences::setLayout(RuduzovaLayout layout)
{
    if (layout == layout_)
        return;
    layout_ = layout;
    Q_EMIT layoutChanged(layout);
    defaults_.setString(keyText(layoutKey), toString(layout));
}

void RuduzovaPreferences::setStyle(RuduzovaStyle style)
{
    if (style == style_)
        return;
    style_ = style;
    defaults_.setString(keyText(styleKey), style.rawValue());
    // The current look is set before anyone hears of the change, so what is
    // rebuilt or repainted in answer draws the new look.
    RuduzovaStyle::setCurrentStyle(style);
    Q_EMIT styleChanged(style);
    AppNotifications::shared().postRuduzovaStyleChanged();
    AppNotifications::shared().postIconStyleChanged();
}

// With no equality test, a slot on showsHiddenFilesChanged must not call this setter
// unconditionally, or it would recurse without end. The same holds for the two setters below.
void RuduzovaPreferences::setShowsHiddenFiles(bool shows)
{
    showsHiddenFiles_ = shows;
    Q_EMIT showsHiddenFilesChanged(shows);
    defaults_.setBool(keyText(showsHiddenFilesKey), shows);
}

void RuduzovaPreferences::setListThumbnails(bool shows)
{
    listThumbnails_ = shows;
    Q_EMIT listThumbnailsChanged(shows);
    defaults_.setBool(keyText(listThumbnailsKey), shows);
    AppNotifications::shared().postIconStyleChanged();
}

void RuduzovaPreferences::setLastViewMode(FileViewMode mode)
{
    lastViewMode_ = mode;
    Q_EMIT lastViewModeChanged(mode);
    defaults_.setString(keyText(viewModeKey), toString(mode));
}
