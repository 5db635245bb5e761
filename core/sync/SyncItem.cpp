/*
 * Converts sync actions to text and back through one shared table, so the two directions cannot
 * disagree on a name.
 */
#include "SyncItem.h"

#include "core/platform/NameTable.h"

namespace {

using Action = SyncItem::Action;

// An action added to SyncItem::Action needs its row here, or it has no name to be written or read
// by.
constexpr auto actionNames = nameTable<Action>({{Action::add, u"add"},
                                                {Action::update, u"update"},
                                                {Action::remove, u"remove"},
                                                {Action::targetNewer, u"targetNewer"},
                                                {Action::addToSource, u"addToSource"},
                                                {Action::updateSource, u"updateSource"},
                                                {Action::conflict, u"conflict"},
                                                {Action::removeFromSource, u"removeFromSource"},
                                                {Action::renameCase, u"renameCase"},
                                                {Action::renameSourceCase, u"renameSourceCase"}});

} // namespace

QString toString(SyncItem::Action action)
{
    return actionNames.name(action);
}

// The optional keeps a text that names no action apart from Action::add, the enum's zero value.
std::optional<SyncItem::Action> syncActionFromString(const QString& raw)
{
    return actionNames.value(raw);
}
