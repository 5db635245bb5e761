// The file context menu of a window, as data: the entries for some items, or
// for the background of the active pane.
#include "RuduzovaModel.h"

#include "app/explorer/FileCommands.h"
#include "app/explorer/ModifierState.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/menus/KeyboardMenu.h"
#include "app/fileops/Tags.h"
#include "core/filemodel/StandardizedURL.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/quickbar/DefaultPrograms.h"
#include "app/platform/SiblingApps.h"
#include "app/sidebar/SidebarModel.h"

#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace {

using Kind = FileMenuAction::Kind;

// Takes a finished title. The entries with computed titles, such as the item count, use it
// directly, while fixed titles go through the add lambda in menuEntries, which localises them
// first.
FileMenuEntry menuEntry(const FileMenuAction& action, const QString& title, bool startsGroup = false)
{
    FileMenuEntry entry{action, title};
    entry.startsGroup = startsGroup;
    return entry;
}

bool shiftHeld()
{
    if (KeyboardMenu::isOpening()) // the Shift of Shift+F10
        return false;
    // Asks for the keys held at this moment, not for those of the last event handled.
    if (QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier))
        return true;
    // A second source, asked only when the query reports no Shift. The cast keeps ModifierState
    // out of it when the application object is not a QGuiApplication.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && ModifierState::shared().shift();
}

} // namespace

// Builds one of two menus: without items the one for the active pane's background, otherwise the
// one for the items. The entries only describe actions, and perform checks them again when one is
// chosen.
QList<FileMenuEntry> RuduzovaModel::menuEntries(const QList<FileItem>& items) const
{
    QList<FileMenuEntry> entries;
    auto add = [&entries](const FileMenuAction& action, const QString& key, bool startsGroup = false) {
        entries.append(menuEntry(action, localized(key), startsGroup));
    };

    if (items.isEmpty()) {
        const QUrl folder = pane(showsTwoPanes() ? activePaneIndex() : 0).active().url();
        const QString hidden = RuduzovaPreferences::shared().showsHiddenFiles() ? u"Hide Hidden Files"_s
                                                                                : u"Show Hidden Files"_s;
        // Tested before the folder refusal, so the Trash keeps its own short menu even where its
        // folder cannot be read.
        if (isInTrash(folder)) {
            add(Kind::emptyTrash, u"Empty Trash…"_s);
            add(Kind::refresh, u"Refresh"_s, true);
            add(Kind::toggleHiddenFiles, hidden);
            return entries;
        }
        // A folder that is not there, or closed to the user, takes nothing: it
        // can only be looked for again.
        if (pane(showsTwoPanes() ? activePaneIndex() : 0).active().folderRefusal()) {
            add(Kind::refresh, u"Refresh"_s);
            add(Kind::toggleHiddenFiles, hidden);
            return entries;
        }
        add(Kind::newFolder, u"New Folder"_s);
        add(Kind::newTextFile, u"New Text File"_s);
        add(Kind::paste, u"Paste"_s);
        add(Kind::openInTerminal, u"Open in Terminal"_s, true);
        add(Kind::openBuiltInTerminal, u"Open Terminal Tab Here"_s);
        add(Kind::findDuplicates, u"Find Duplicates…"_s);
        add(Kind::compareFolders, u"Compare Folders…"_s);
        add(Kind::refresh, u"Refresh"_s, true);
        add(Kind::toggleHiddenFiles, hidden);
        // Recents and a tag list files of many folders: nothing is made or
        // pasted in the folder shown before them.
        const int shown = showsTwoPanes() ? activePaneIndex() : 0;
        // The same test that perform begins with, so commands it would answer with a beep are not
        // offered. It is run without items, as these entries are.
        entries.removeIf([&](const FileMenuEntry& entry) { return !reaches(entry.action, {}, shown); });
        // The filter may remove the entries ahead of a group, for example leaving Refresh at the
        // top. The first entry must not start a group, as nothing stands above it.
        if (!entries.isEmpty())
            entries.first().startsGroup = false;
        return entries;
    }

    // The items are not empty here, so true means at least one folder; on an empty list all_of
    // would also be true.
    const bool allFolders = std::all_of(items.begin(), items.end(),
                                        [](const FileItem& item) { return item.kind == ItemKind::folder; });
    const bool oneFolder = items.size() == 1 && allFolders;

    add(Kind::open, u"Open"_s);
    add(Kind::quickLook, u"Quick Look"_s);
    if (std::optional<FileMenuEntry> openWith = DefaultPrograms::openWithMenuEntries(items))
        entries.append(*openWith);
    // One file among the items hides both entries. With several folders, the first entry opens a
    // tab for each, while the second uses only the first folder.
    if (allFolders) {
        add(Kind::openInNewTab, u"Open in New Tab"_s);
        add(Kind::openInOtherPane, u"Open in Other Pane"_s);
    }
    if (oneFolder) {
        add(Kind::openInTerminal, u"Open in Terminal"_s);
        add(Kind::findDuplicates, u"Find Duplicates…"_s);
        if (isDiskAnalyserInstalled())
            add(Kind::analyzeInDunmore, u"Analyze Space in Dunmore"_s);
        // Compares standardised paths, the form in which addToSidebar stores them. A folder that
        // is already a favourite gets no entry.
        if (!SidebarModel::favoritePaths().contains(StandardizedURL::path(items.first().url)))
            add(Kind::addToSidebar, u"Add to Sidebar"_s);
    }
    // Besides two selected documents, this also covers one document here and one selected in the
    // other pane.
    if (compareDocumentsPartner(items))
        add(Kind::compareDocuments, u"Compare Documents…"_s);

    add(Kind::cutToPasteboard, u"Cut"_s, true);
    add(Kind::copyToPasteboard, u"Copy"_s);
    // A single item gets the plain rename. For more, the count becomes part of the title, so three
    // items give "Rename 3 Items…" in the untranslated form.
    if (items.size() == 1)
        add(Kind::rename, u"Rename"_s);
    else
        entries.append(menuEntry(Kind::batchRename, localizedFormat(u"Rename %ld Items…"_s, {qint64(items.size())})));
    add(Kind::copyToOtherPane, u"Copy to Other Pane"_s);
    add(Kind::moveToOtherPane, u"Move to Other Pane"_s);

    add(Kind::addToShelf, u"Add to File Drawer"_s, true);
    add(Kind::reveal, u"Show in File Manager"_s);
    entries.append(menuEntry(Kind::compress, compressMenuTitle(items)));
    add(Kind::copyPath, u"Copy Path"_s);
    add(Kind::changePermissions, u"Permissions and Group…"_s);

    const bool airDrop = isAirDropAvailable();
    if (airDrop)
        add(Kind::sendViaAirDrop, u"Send with AirDrop…"_s, true);
    // Exactly one of the two starts the group: the AirDrop entry if it is there, otherwise the
    // tags entry, which is why the flag is passed negated.
    entries.append(tagsMenuEntries(items, !airDrop));

    const bool anyCloudOnly = std::any_of(items.begin(), items.end(),
                                          [](const FileItem& item) { return item.cloudState == CloudState::cloudOnly; });
    const bool anyDownloaded = std::any_of(
        items.begin(), items.end(), [](const FileItem& item) { return item.cloudState == CloudState::downloaded; });
    // At most one of the two entries appears, and downloading comes first. One cloud-only item
    // among nine downloaded ones therefore gives Download Now; with neither state present there is
    // no entry.
    if (anyCloudOnly)
        add(Kind::downloadFromICloud, u"Download Now"_s, true);
    else if (anyDownloaded)
        add(Kind::removeICloudDownload, u"Remove Download"_s, true);

    // One item outside the Trash makes this false, and the mixed selection gets the ordinary
    // entries below.
    const bool allInTrash =
        std::all_of(items.begin(), items.end(), [](const FileItem& item) { return isInTrash(item.url); });
    if (allInTrash) {
        add(Kind::deletePermanently, u"Delete Permanently…"_s, true);
        add(Kind::emptyTrash, u"Empty Trash…"_s);
    } else if (shiftHeld()) {
        // Shift is read once, while the menu is built, so pressing it afterwards does not change
        // this list. Inside the Trash it plays no part, as that branch comes first.
        add(Kind::deletePermanently, u"Delete Permanently…"_s, true);
    } else {
        add(Kind::moveToTrash, u"Move to Trash"_s, true);
    }
    add(Kind::refresh, u"Refresh"_s, true);
    return entries;
}
