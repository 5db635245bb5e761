#include "TextCompareModel.h"

#include "core/compare/FileContentsWriter.h"
#include "core/filemodel/FolderContentsNotification.h"
#include "core/localization/Localizer.h"
#include "core/localization/TextFormat.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileSystemEvents.h"
#include "core/platform/LocalURL.h"
#include "core/platform/Threading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <mutex>

using namespace Qt::StringLiterals;

// The names followed in each folder, read by the event handler on the
// reader thread.
struct TextCompareModel::Followed {
    std::mutex mutex;
    QHash<QByteArray, QSet<QByteArray>> names;

    // Whether the batch may concern a followed file: an event about one of
    // its names, about a folder itself or a lost-events overflow.
    bool concerns(const QList<FileSystemEvents::Event>& batch)
    {
        const std::lock_guard lock(mutex);
        return std::any_of(batch.cbegin(), batch.cend(), [this](const FileSystemEvents::Event& event) {
            return event.folder.isEmpty() || event.name.isEmpty() || names.value(event.folder).contains(event.name);
        });
    }
};

namespace {

// How a question names `leadsTo`, where the side's `path` leads: by its name
// where it lies beside it, else by its whole path.
QString shownTarget(const QByteArray& path, const QByteArray& leadsTo)
{
    const QString target = QDir::cleanPath(FileOps::decodePath(leadsTo));
    const QString folder = QDir::cleanPath(FileOps::decodePath(BytePath::parent(path)));
    const qsizetype slash = target.lastIndexOf(u'/');
    return slash >= 0 && target.left(slash) == folder ? target.mid(slash + 1) : target;
}

} // namespace

TextCompareModel::DiskStamp TextCompareModel::DiskStamp::of(const QUrl& url)
{
    const QByteArray path = LocalURL::path(url);
    if (path.isEmpty())
        return {};
    const std::expected<FileStat, int> here = FileStat::of(path);
    DiskStamp stamp;
    stamp.link = here && here->isSymlink();
    if (stamp.link)
        stamp.leadsTo = FileContentsWriter::finalTarget(path);
    if (const std::expected<FileStat, int> folder = FileStat::of(BytePath::parent(stamp.link ? stamp.leadsTo : path), true)) {
        stamp.folderDevice = folder->dev;
        stamp.folderInode = folder->ino;
    }
    if (!here)
        return stamp;
    const std::expected<FileStat, int> reached = stamp.link ? FileStat::of(path, true) : here;
    if (!reached)
        return stamp;
    stamp.exists = true;
    stamp.type = reached->type;
    stamp.size = reached->size;
    stamp.modified = reached->modified;
    stamp.changed = reached->changed;
    stamp.device = reached->dev;
    stamp.inode = reached->ino;
    return stamp;
}

bool TextCompareModel::DiskStamp::sameApartFromChangeTime(const DiskStamp& other) const
{
    DiskStamp withOtherTime = *this;
    withOtherTime.changed = other.changed;
    return withOtherTime == other;
}

bool TextCompareModel::DiskStamp::leadsElsewhereThan(const DiskStamp& read) const
{
    if (!read.link || !link || leadsTo == read.leadsTo)
        return false;
    return !exists || !read.exists || device != read.device || inode != read.inode;
}

bool TextCompareModel::DiskStamp::inAnotherFolderThan(const DiskStamp& read) const
{
    // A folder that cannot be looked at now (gone with the file) is a removal;
    // a folder or a pipe in the file's place is told of as such.
    if (!read.exists || folderInode == 0 || (exists && type != FileType::Regular))
        return false;
    return folderDevice != read.folderDevice || folderInode != read.folderInode;
}

TextCompareModel::File TextCompareModel::freshFile(const QUrl& url, const TextDocument& document, const DiskStamp& stamp)
{
    return File{url, document, document.lines, stamp, stamp, false};
}

// The stamps are taken when the model is made, as soon after reading as it gets.
TextCompareModel::TextCompareModel(const QUrl& leftURL, const TextDocument& leftDocument, const QUrl& rightURL,
                                   const TextDocument& rightDocument, QObject* parent)
    : QObject(parent)
    , left_(freshFile(leftURL, leftDocument, DiskStamp::of(leftURL)))
    , right_(freshFile(rightURL, rightDocument, DiskStamp::of(rightURL)))
{
    recompute();
    if (!hunks_.isEmpty())
        goToHunk(0);
    follow();
}

TextCompareModel::~TextCompareModel()
{
    // Once this returns the handler never runs again; what it posted dies with the model.
    if (watchClient_ != 0)
        FileSystemEvents::shared().removeClient(watchClient_);
}

void TextCompareModel::follow()
{
    QHash<QByteArray, QSet<QByteArray>> wanted;
    for (const File* side : {&left_, &right_}) {
        const QByteArray path = LocalURL::path(side->url);
        if (path.isEmpty())
            continue;
        // The name shown and, through links, the file a save writes.
        for (const QByteArray& followedPath : {path, FileContentsWriter::finalTarget(path)})
            wanted[BytePath::parent(followedPath)].insert(BytePath::name(followedPath));
    }
    FileSystemEvents& events = FileSystemEvents::shared();
    if (!followed_) {
        if (wanted.isEmpty())
            return;
        followed_ = std::make_shared<Followed>();
        watchClient_ = events.addClient([followed = followed_, self = this](const QList<FileSystemEvents::Event>& batch) {
            if (followed->concerns(batch))
                postTo(self, [self] { self->lookAtDisk(); });
        });
    }
    if (watchClient_ == 0)
        return; // no inotify: saving still checks the files
    QHash<QByteArray, QSet<QByteArray>> before;
    {
        const std::lock_guard lock(followed_->mutex);
        before = std::exchange(followed_->names, wanted);
    }
    for (auto folder = before.cbegin(); folder != before.cend(); ++folder)
        if (!wanted.contains(folder.key()))
            events.unwatch(watchClient_, folder.key());
    for (auto folder = wanted.cbegin(); folder != wanted.cend(); ++folder)
        if (!before.contains(folder.key()))
            (void)events.watch(watchClient_, folder.key()); // a folder that cannot be followed is checked at saving
}

void TextCompareModel::lookAtDisk()
{
    for (const Side side : {Side::left, Side::right}) {
        File& target = mutableFile(side);
        if (target.url.isEmpty())
            continue;
        const DiskStamp now = DiskStamp::of(target.url);
        if (now == target.noticed)
            continue;
        target.noticed = now;
        // Back as it was read: nothing new (a removal offered meanwhile is over).
        if (now.sameApartFromChangeTime(target.onDisk)) {
            if (std::exchange(target.changedOnDisk, false))
                Q_EMIT changed();
            continue;
        }
        // Offered already: the offer now tells what the file is (changed, or gone).
        if (target.changedOnDisk) {
            Q_EMIT changed();
            continue;
        }
        target.changedOnDisk = true;
        Q_EMIT changed();
        Q_EMIT fileChangedOnDisk(side);
    }
}

QString TextCompareModel::message(TextDocument::LoadError error)
{
    switch (error) {
    case TextDocument::LoadError::tooLarge:
        return Localizer::lookup(u"The file is larger than 20 MB, which is too big to compare."_s);
    case TextDocument::LoadError::notText:
        return Localizer::lookup(u"This is not a text file."_s);
    case TextDocument::LoadError::unreadable:
        break;
    }
    return Localizer::lookup(u"The file could not be read."_s);
}

// Re-diffing rebuilds the editor's texts: typing not yet handed over goes to the lines first.
void TextCompareModel::setIgnoresCase(bool ignores)
{
    if (flushEditor)
        flushEditor();
    ignoresCase_ = ignores;
    recompute();
}

void TextCompareModel::setIgnoresWhitespace(bool ignores)
{
    if (flushEditor)
        flushEditor();
    ignoresWhitespace_ = ignores;
    recompute();
}

void TextCompareModel::setCurrentHunk(std::optional<int> hunk)
{
    if (hunk && (*hunk < 0 || *hunk >= hunks_.size()))
        return;
    if (currentHunk_ == hunk)
        return;
    currentHunk_ = hunk;
    Q_EMIT changed();
}

void TextCompareModel::setHasPendingEdit(bool pending)
{
    if (hasPendingEdit_ == pending)
        return;
    hasPendingEdit_ = pending;
    Q_EMIT changed();
}

void TextCompareModel::requestScroll(int row)
{
    scrollRequest_ = ScrollRequest{row, ++scrollSerial_};
    Q_EMIT changed();
}

bool TextCompareModel::hasUnsavedChanges() const
{
    return left_.hasUnsavedChanges() || right_.hasUnsavedChanges() || hasPendingEdit_;
}

void TextCompareModel::recompute()
{
    inlineCache_.clear();
    rows_ = TextDiff::rows(left_.document.lines, right_.document.lines, {ignoresCase_, ignoresWhitespace_},
                           diffCostBudget);
    hunks_ = TextDiff::hunks(rows_);
    rowHunk_ = QList<std::optional<int>>(rows_.size());
    for (int i = 0; i < hunks_.size(); ++i)
        for (int row = hunks_[i].rows.lowerBound; row < hunks_[i].rows.upperBound; ++row)
            rowHunk_[row] = i;
    if (hunks_.isEmpty())
        currentHunk_.reset();
    else if (currentHunk_)
        currentHunk_ = std::min(*currentHunk_, int(hunks_.size()) - 1);
    ++revision_;
    Q_EMIT changed();
}

void TextCompareModel::goToHunk(int index)
{
    if (index < 0 || index >= hunks_.size())
        return;
    currentHunk_ = index;
    scrollRequest_ = ScrollRequest{hunks_[index].rows.lowerBound, ++scrollSerial_};
    Q_EMIT changed();
}

void TextCompareModel::nextDifference()
{
    if (hunks_.isEmpty())
        return;
    int candidate = currentHunk_ ? *currentHunk_ + 1 : 0;
    if (candidate >= hunks_.size()) {
        message_ = Localizer::lookup(u"Back at the first difference."_s);
        messageIsFailure_ = false;
        candidate = 0;
    } else {
        message_.reset();
    }
    goToHunk(candidate);
}

void TextCompareModel::previousDifference()
{
    if (hunks_.isEmpty())
        return;
    int candidate = currentHunk_ ? *currentHunk_ - 1 : int(hunks_.size()) - 1;
    if (candidate < 0) {
        message_ = Localizer::lookup(u"Back at the last difference."_s);
        messageIsFailure_ = false;
        candidate = int(hunks_.size()) - 1;
    } else {
        message_.reset();
    }
    goToHunk(candidate);
}

std::optional<QString> TextCompareModel::lineText(const DiffRow& row, Side side) const
{
    const std::optional<int> index = side == Side::left ? row.left : row.right;
    const QStringList& lines = file(side).document.lines;
    if (!index || *index < 0 || *index >= lines.size())
        return std::nullopt;
    return lines[*index];
}

std::pair<QList<IndexRange>, QList<IndexRange>> TextCompareModel::inlineRanges(const DiffRow& row)
{
    if (const auto cached = inlineCache_.constFind(row.id); cached != inlineCache_.cend())
        return *cached;
    const std::optional<QString> leftText = lineText(row, Side::left);
    const std::optional<QString> rightText = lineText(row, Side::right);
    if (row.kind != DiffRow::Kind::changed || !leftText || !rightText)
        return {};
    auto ranges = TextDiff::inlineRanges(*leftText, *rightText, ignoresCase_, inlineLimit);
    inlineCache_.insert(row.id, ranges);
    return ranges;
}

std::optional<qsizetype> TextCompareModel::firstDifference(const DiffRow& row) const
{
    const std::optional<QString> leftText = lineText(row, Side::left);
    const std::optional<QString> rightText = lineText(row, Side::right);
    if (row.kind != DiffRow::Kind::changed || !leftText || !rightText)
        return std::nullopt;
    return TextDiff::firstDifference(*leftText, *rightText, ignoresCase_);
}

void TextCompareModel::copyHunk(int index, Side to)
{
    if (index < 0 || index >= hunks_.size())
        return;
    const DiffHunk hunk = hunks_[index];
    const Side from = to == Side::left ? Side::right : Side::left;
    const IndexRange targetRange = to == Side::left ? hunk.leftLines : hunk.rightLines;
    const IndexRange sourceRange = to == Side::left ? hunk.rightLines : hunk.leftLines;
    const QStringList& source = file(from).document.lines;
    QStringList target = file(to).document.lines;
    if (source.size() < sourceRange.upperBound || target.size() < targetRange.upperBound)
        return;
    recordUndo();
    target.remove(targetRange.lowerBound, targetRange.count());
    for (int i = 0; i < sourceRange.count(); ++i)
        target.insert(targetRange.lowerBound + i, source[sourceRange.lowerBound + i]);
    setLines(target, to);
    message_.reset();
    recompute();
    if (!hunks_.isEmpty()) {
        currentHunk_ = std::min(index, int(hunks_.size()) - 1);
        Q_EMIT changed();
    }
}

void TextCompareModel::applyEdit(const QStringList& left, const QStringList& right)
{
    hasPendingEdit_ = false;
    if (left == left_.document.lines && right == right_.document.lines) {
        Q_EMIT changed();
        return;
    }
    recordUndo();
    setLines(left, Side::left);
    setLines(right, Side::right);
    message_.reset();
    recompute();
}

void TextCompareModel::recordUndo()
{
    if (undoStack_.size() >= undoLimit)
        undoStack_.removeFirst();
    undoStack_.append({left_.document.lines, right_.document.lines});
    redoStack_.clear();
}

void TextCompareModel::restore(QList<Snapshot>& from, QList<Snapshot>& to)
{
    if (from.isEmpty())
        return;
    const Snapshot snapshot = from.takeLast();
    to.append({left_.document.lines, right_.document.lines});
    setLines(snapshot.left, Side::left);
    setLines(snapshot.right, Side::right);
    recompute();
}

void TextCompareModel::undo()
{
    restore(undoStack_, redoStack_);
}

void TextCompareModel::redo()
{
    restore(redoStack_, undoStack_);
}

void TextCompareModel::setLines(const QStringList& lines, Side side)
{
    (side == Side::left ? left_ : right_).document.lines = lines;
}

void TextCompareModel::setFailure(const QString& message, std::optional<Side> saving)
{
    message_ = message;
    messageIsFailure_ = true;
    failedSave_ = saving;
    Q_EMIT changed();
}

void TextCompareModel::chooseFile(Side side)
{
    // Typing not yet handed over counts as unsaved, on this side, and stays on the other.
    if (flushEditor)
        flushEditor();
    const File& current = file(side);
    if (current.hasUnsavedChanges()) {
        const int answer = presenter.alert
            ? presenter.alert(Localizer::lookup(u"Replace this side without saving?"_s),
                              Localizer::lookup(u"Changes that were not saved will be lost."_s),
                              {Localizer::lookup(u"Replace"_s), Localizer::lookup(u"Cancel"_s)})
            : -1;
        if (answer != 0)
            return;
    }
    const QString prompt = side == Side::left ? Localizer::lookup(u"Choose the file for the left side."_s)
                                              : Localizer::lookup(u"Choose the file for the right side."_s);
    const QUrl startFolder = QUrl::fromLocalFile(QFileInfo(current.url.toLocalFile()).absolutePath());
    const std::optional<QUrl> chosen = presenter.chooseFile ? presenter.chooseFile(prompt, startFolder) : std::nullopt;
    if (!chosen || chosen->isEmpty())
        return;
    const DiskStamp stamp = DiskStamp::of(*chosen);
    const auto document = TextDocument::load(*chosen);
    if (!document) {
        setFailure(message(document.error()));
        return;
    }
    mutableFile(side) = freshFile(*chosen, *document, stamp);
    follow();
    undoStack_.clear();
    redoStack_.clear();
    message_.reset();
    recompute();
    if (!hunks_.isEmpty())
        goToHunk(0);
}

void TextCompareModel::swapSides()
{
    std::swap(left_, right_);
    failedSave_.reset();
    undoStack_.clear();
    redoStack_.clear();
    recompute();
    if (!hunks_.isEmpty())
        goToHunk(0);
}

void TextCompareModel::reload()
{
    // Stamped before reading: a change while reading shows as a change.
    const DiskStamp leftStamp = DiskStamp::of(left_.url);
    const DiskStamp rightStamp = DiskStamp::of(right_.url);
    const auto leftDocument = TextDocument::load(left_.url);
    if (!leftDocument) {
        setFailure(message(leftDocument.error()));
        return;
    }
    const auto rightDocument = TextDocument::load(right_.url);
    if (!rightDocument) {
        setFailure(message(rightDocument.error()));
        return;
    }
    left_ = freshFile(left_.url, *leftDocument, leftStamp);
    right_ = freshFile(right_.url, *rightDocument, rightStamp);
    follow();
    undoStack_.clear();
    redoStack_.clear();
    message_.reset();
    recompute();
}

void TextCompareModel::reload(Side side)
{
    File& target = mutableFile(side);
    const DiskStamp stamp = DiskStamp::of(target.url);
    const auto document = TextDocument::load(target.url);
    if (!document) {
        setFailure(message(document.error()));
        return;
    }
    target = freshFile(target.url, *document, stamp);
    follow();
    // The snapshots hold the side's old lines.
    undoStack_.clear();
    redoStack_.clear();
    message_.reset();
    recompute();
}

void TextCompareModel::dismissChangeOnDisk(Side side)
{
    File& target = mutableFile(side);
    if (!target.changedOnDisk)
        return;
    target.changedOnDisk = false;
    Q_EMIT changed();
}

std::optional<QByteArray> TextCompareModel::askToSaveAsUtf8(Side side)
{
    const TextDocument& document = file(side).document;
    const std::optional<TextDocument::Unwritable> unwritable = document.firstUnwritable();
    if (!unwritable || !presenter.alert)
        return std::nullopt;
    const QString encodingName = TextDocument::displayName(document.encoding);
    const char32_t scalar = unwritable->character.size() == 2
        ? QChar::surrogateToUcs4(unwritable->character[0], unwritable->character[1])
        : char32_t(unwritable->character[0].unicode());
    const QString code = u"U+%1"_s.arg(uint(scalar), 4, 16, QChar(u'0')).toUpper();
    const qint64 line = unwritable->line + 1;
    // A lone surrogate shows as nothing: only its code names it.
    const QString where = QChar::isSurrogate(scalar)
        ? localizedFormat(u"Line %ld holds the character %@, which %@ cannot hold."_s, {line, code, encodingName})
        : localizedFormat(u"Line %ld holds “%@” (%@), which %@ cannot hold."_s,
                          {line, unwritable->character, code, encodingName});
    const QString message =
        localizedFormat(u"“%@” cannot be saved in %@."_s, {file(side).url.fileName(), encodingName});
    TextDocument utf8 = document;
    utf8.encoding = TextDocument::Encoding::utf8;
    // UTF-8 holds every character but a lone surrogate.
    std::optional<QByteArray> bytes = utf8.data();
    if (!bytes) {
        presenter.alert(message, where + u' ' + Localizer::lookup(u"The file was left as it is."_s), {});
        return std::nullopt;
    }
    const int answer = presenter.alert(
        message, where + u' ' + Localizer::lookup(u"Saving it as UTF-8 keeps every character; until you choose, the file stays as it is."_s),
        {Localizer::lookup(u"Save as UTF-8"_s), Localizer::lookup(u"Cancel"_s)});
    if (answer != 0)
        return std::nullopt;
    return bytes;
}

void TextCompareModel::save(Side side)
{
    if (flushEditor)
        flushEditor();
    File& target = side == Side::left ? left_ : right_;
    if (!target.hasUnsavedChanges())
        return;
    const QString name = target.url.fileName();
    // The encoding written: the file's own, or UTF-8 when the user chose it
    // for a text the file's encoding cannot hold.
    TextDocument::Encoding encoding = target.document.encoding;
    std::optional<QByteArray> bytes = target.document.data();
    if (!bytes) {
        bytes = askToSaveAsUtf8(side);
        if (!bytes) {
            setFailure(localizedFormat(u"Could not save: the text cannot be written in %@."_s,
                                       {TextDocument::displayName(target.document.encoding)}),
                       side);
            return;
        }
        encoding = TextDocument::Encoding::utf8;
    }
    // Another program's changes are never overwritten without asking, nor
    // is a file it removed made again (where its folder went too, the write
    // fails and says so). The write puts the text only over the file the
    // user knows of (as read, or as asked about) or, where that is gone, in
    // a free place: anything else found there when it happens is asked about.
    // A side read through a link saves into the file the link names; a link
    // that stands there since, or one that leads to another file since, is
    // replaced itself if the user says so, never written through.
    const QByteArray path = LocalURL::path(target.url);
    DiskStamp known = target.onDisk;
    // A link is followed only where the side was read through it and still leads to the file read.
    bool replacesLink = !target.onDisk.link;
    const QString linkDetail = Localizer::lookup(u"Overwrite puts the text shown here in place of the link and leaves what it points to as it is; Reload reads what the link points to and drops the changes made here."_s);
    // Overwrite, Reload or Cancel: true when the save is to go on.
    const auto overwriteOrReload = [&](const QString& message, const QString& detail) {
        const int answer = presenter.alert
            ? presenter.alert(message, detail,
                              {Localizer::lookup(u"Overwrite"_s), Localizer::lookup(u"Reload"_s), Localizer::lookup(u"Cancel"_s)})
            : -1;
        if (answer == 1)
            reload(side);
        return answer == 0;
    };
    for (;;) {
        const DiskStamp now = DiskStamp::of(target.url);
        if (now != known && now.link && !target.onDisk.link) {
            const QString pointsTo = FileOps::decodePath(FileContentsWriter::linkText(path).value_or(QByteArray()));
            if (!overwriteOrReload(localizedFormat(u"“%@” was replaced by a link to “%@” after it was read."_s, {name, pointsTo}),
                                   linkDetail))
                return;
        } else if (now != known && now.leadsElsewhereThan(target.onDisk)) {
            if (!overwriteOrReload(localizedFormat(u"“%@” now leads to “%@”, not to the file that was read."_s,
                                                   {name, shownTarget(path, now.leadsTo)}),
                                   linkDetail))
                return;
            replacesLink = true;
        } else if (now != known && now.inAnotherFolderThan(target.onDisk)) {
            // A link on the way points elsewhere: the path leads to a file the
            // user never read, named in full; the one read stays as it is.
            const QByteArray leadsTo = FileOps::canonicalPath(now.link ? now.leadsTo : path);
            if (!overwriteOrReload(localizedFormat(u"“%@” now leads to “%@”, not to the file that was read."_s,
                                                   {name, FileOps::decodePath(leadsTo)}),
                                   Localizer::lookup(now.exists
                                       ? u"Overwrite puts the text shown here into that file and leaves the file that was read as it is; Reload reads that file and drops the changes made here."_s
                                       : u"Overwrite makes that file with the text shown here and leaves the file that was read as it is; Reload reads that place and drops the changes made here."_s)))
                return;
        } else if (now != known && now.exists && now.type != FileType::Regular) {
            // A folder, or a pipe, socket or device: nothing a text is saved into.
            const bool folder = now.type == FileType::Directory;
            const QString message = folder
                ? localizedFormat(u"“%@” was replaced by a folder after it was read."_s, {name})
                : localizedFormat(u"“%@” was replaced by something other than a file after it was read."_s, {name});
            const QString detail = Localizer::lookup(
                folder ? u"The text shown here was not saved, and the folder was left as it is."_s
                       : u"The text shown here was not saved, and what stands there now was left as it is."_s);
            if (presenter.alert)
                presenter.alert(message, detail, {});
            return;
        } else if (now != known && !now.exists && known.exists && FileStat::of(BytePath::parent(path), true)) {
            const int answer = presenter.alert
                ? presenter.alert(localizedFormat(u"“%@” was removed by another program after it was read."_s, {name}),
                                  Localizer::lookup(u"Save makes the file again with the text shown here."_s),
                                  {Localizer::lookup(u"Save"_s), Localizer::lookup(u"Cancel"_s)})
                : -1;
            if (answer != 0)
                return;
        } else if (now != known && now.exists) {
            if (!overwriteOrReload(localizedFormat(u"“%@” was changed by another program after it was read."_s, {name}),
                                   Localizer::lookup(u"Overwrite replaces those changes with the text shown here; Reload reads the file again and drops the changes made here."_s)))
                return;
        }
        known = now;
        FileContentsWriter::Expectation expected;
        expected.replacesLink = replacesLink;
        // A link to nothing that is replaced itself is no free place.
        expected.noFile = !known.exists && !(known.link && expected.replacesLink);
        if (!expected.noFile)
            expected.sameFile = [&] { return DiskStamp::of(target.url) == known; };
        const auto written = FileContentsWriter::replaceContents(path, *bytes, expected);
        if (!written) {
            setFailure(written.error().localizedDescription(), side);
            return;
        }
        if (*written == FileContentsWriter::Outcome::written)
            break;
        // Something that cannot be looked at took the place (a loop of links, say).
        if (DiskStamp::of(target.url) == known) {
            setFailure(PlatformError::posix(EEXIST, path).localizedDescription(), side);
            return;
        }
    }
    target.saved = target.document.lines;
    target.document.encoding = encoding;
    target.onDisk = target.noticed = DiskStamp::of(target.url);
    target.changedOnDisk = false;
    // The other side's failed save, still unsaved, stays told (Save All
    // saving this side after it).
    const Side other = side == Side::left ? Side::right : Side::left;
    if (!(messageIsFailure() && failedSave_ == other && file(other).hasUnsavedChanges())) {
        message_ = localizedFormat(u"Saved “%@”."_s, {name});
        messageIsFailure_ = false;
    }
    Q_EMIT changed();
    notifyFolderContentsChanged({LocalURL::fromPath(BytePath::parent(path))}, {});
}
