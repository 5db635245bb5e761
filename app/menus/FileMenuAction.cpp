#include "FileMenuAction.h"

#include "core/platform/NameTable.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;

namespace {

using K = FileMenuAction::Kind;

constexpr auto fileMenuActionNames = nameTable<K>({
    {K::open, u"open"},
    {K::openInNewTab, u"openInNewTab"},
    {K::openInOtherPane, u"openInOtherPane"},
    {K::reveal, u"reveal"},
    {K::copyPath, u"copyPath"},
    {K::changePermissions, u"changePermissions"},
    {K::quickLook, u"quickLook"},
    {K::openInTerminal, u"openInTerminal"},
    {K::openBuiltInTerminal, u"openBuiltInTerminal"},
    {K::rename, u"rename"},
    {K::renameTo, u"renameTo"},
    {K::batchRename, u"batchRename"},
    {K::findDuplicates, u"findDuplicates"},
    {K::analyzeInDunmore, u"analyzeInDunmore"},
    {K::compareFolders, u"compareFolders"},
    {K::compareDocuments, u"compareDocuments"},
    {K::copyToPasteboard, u"copyToPasteboard"},
    {K::cutToPasteboard, u"cutToPasteboard"},
    {K::paste, u"paste"},
    {K::pasteMoving, u"pasteMoving"},
    {K::copyToOtherPane, u"copyToOtherPane"},
    {K::moveToOtherPane, u"moveToOtherPane"},
    {K::moveToTrash, u"moveToTrash"},
    {K::deletePermanently, u"deletePermanently"},
    {K::emptyTrash, u"emptyTrash"},
    {K::downloadFromICloud, u"downloadFromICloud"},
    {K::removeICloudDownload, u"removeICloudDownload"},
    {K::addToShelf, u"addToShelf"},
    {K::addToSidebar, u"addToSidebar"},
    {K::newFolder, u"newFolder"},
    {K::newTextFile, u"newTextFile"},
    {K::refresh, u"refresh"},
    {K::toggleHiddenFiles, u"toggleHiddenFiles"},
    {K::tagsMenu, u"tagsMenu"},
    {K::toggleTag, u"toggleTag"},
    {K::newTag, u"newTag"},
    {K::removeAllTags, u"removeAllTags"},
    {K::sendViaAirDrop, u"sendViaAirDrop"},
    {K::compress, u"compress"},
    {K::openWithMenu, u"openWithMenu"},
    {K::openWith, u"openWith"},
    {K::chooseOpenWith, u"chooseOpenWith"},
});
static_assert(fileMenuActionNames.rows.size() == FileMenuAction::kindCount);

} // namespace

FileMenuAction FileMenuAction::renameTo(const QString& name)
{
    FileMenuAction action(Kind::renameTo);
    action.name = name;
    return action;
}

FileMenuAction FileMenuAction::toggleTag(const FinderTag& tag, bool add)
{
    FileMenuAction action(Kind::toggleTag);
    action.tag = tag;
    action.add = add;
    return action;
}

FileMenuAction FileMenuAction::openWith(const QString& bundleID)
{
    FileMenuAction action(Kind::openWith);
    action.bundleID = bundleID;
    return action;
}

size_t qHash(const FileMenuAction& action, size_t seed) noexcept
{
    return qHashMulti(seed, int(action.kind), action.name, action.tag, action.add, action.bundleID);
}

QString toString(FileMenuAction::Kind kind)
{
    return fileMenuActionNames.name(kind);
}

QString toString(const FileMenuAction& action)
{
    const QString name = toString(action.kind);
    switch (action.kind) {
    case K::renameTo:
        return name + u'(' + action.name + u')';
    case K::toggleTag:
        return name + u'(' + action.tag.name + u", "_s + QString::number(int(action.tag.color))
            + (action.add ? u", add)"_s : u", remove)"_s);
    case K::openWith:
        return name + u'(' + action.bundleID + u')';
    default:
        return name;
    }
}
