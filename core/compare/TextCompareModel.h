#pragma once
// The model of one two-file text compare window: both files with a copy of
// their lines as last read or saved, the comparison options, the line diff
// and the selected difference, the undo and redo history of edits (at most
// 200 snapshots of both sides), and a one-line message for the status line,
// marked where it tells of a failure (a save or a read that did not happen).
// A side's save that succeeds leaves the other side's failed save told while
// that side stays unsaved.
// Every command of the window is an operation here; the window, its editor,
// gutter and overview map only read the state and call them.
//
// Published state is a getter each, and changed() fires after any change.
// Questions to the user (replace a side without saving, which file, save
// over a file another program changed) go through a presenter that the
// window sets and tests replace.
//
// A side whose text its file's encoding cannot hold is not written: the
// user is told which character on which line, and may save it as UTF-8
// instead ("Save as UTF-8", "Cancel"); the file stays as it was until then.
//
// Each side remembers its file's size, modification and change times and
// identity as last read or written here, and whether it was read through a
// symbolic link. Saving over a file that changed on disk since asks first
// ("Overwrite", "Reload", "Cancel"); saving a file that another program
// removed since asks too ("Save", "Cancel") before making it again. A link
// put in the file's place since is never written through: the question names
// what it points to, and Overwrite replaces the link itself. A folder put in
// its place is only told of; nothing is written. A side read through a link
// saves into the file the link names; where the path leads to another file
// since (the link, or one on its way, pointed elsewhere), the question names
// that file, and Overwrite replaces the link itself here too: the text goes
// into no file the user did not read, and neither file is touched. Where a
// link on the way to the file's folder points elsewhere since (or another
// folder stands in its place), the question names the file the path leads
// to now, and only Overwrite writes there.
// The write looks again when it happens: it goes only over the file the
// user knows of (as read, or as last asked about), or into a free place
// where that is gone, and whatever else it finds there is asked about anew.
// The model follows both files' folders through the process's
// FileSystemEvents; when a file changes or is removed while the window is
// open, changedOnDisk(side) turns true (removedOnDisk(side) too for a
// removal) and fileChangedOnDisk fires, so that the window can say so and
// offer to read a changed file again. A file put back as it was read (moved
// away and back) is no change there; a save still asks about it, since only
// the change time tells a rewrite that set the date back.
//
// Main thread only; loading, diffing and writing are synchronous.

#include "core/compare/TextDiff.h"
#include "core/compare/TextDocument.h"
#include "core/platform/FileStat.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class TextCompareModel : public QObject {
    Q_OBJECT
public:
    enum class Side { left, right };

    // A file as it is on disk: whether a symbolic link stands at its path,
    // and what the path leads to (a link followed to the file it names).
    struct DiskStamp {
        bool exists = false; // false: nothing could be looked at there (a link to nothing included)
        bool link = false;
        FileType type = FileType::Unknown;
        uint64_t size = 0;
        FileTimestamp modified{};
        FileTimestamp changed{}; // the change time, where the disk keeps one
        dev_t device = 0;
        ino_t inode = 0;
        QByteArray leadsTo{}; // for a link: the path at the end of its chain (FileContentsWriter::finalTarget)
        // The folder that holds the file a save writes (links on the way
        // followed), so that a link above it pointed elsewhere is told apart
        // from a file saved anew in its place.
        dev_t folderDevice = 0;
        ino_t folderInode = 0;

        static DiskStamp of(const QUrl& url);
        bool operator==(const DiskStamp&) const = default;
        // All but the change time, which a move away and back changes too.
        bool sameApartFromChangeTime(const DiskStamp& other) const;
        // Whether this, seen through a link as `read` was, leads to another
        // file than that: the chain ends elsewhere, at another item (device
        // and inode) or at nothing.
        bool leadsElsewhereThan(const DiskStamp& read) const;
        // Whether this, a file or nothing now, lies in another folder than the
        // file read: a link on the way, or a folder in its place, leads
        // elsewhere since.
        bool inAnotherFolderThan(const DiskStamp& read) const;
    };

    struct File {
        QUrl url;
        TextDocument document;
        QStringList saved; // the lines as last read or saved
        DiskStamp onDisk{}; // the file as last read or written here
        DiskStamp noticed{}; // the file as the model last looked at it
        bool changedOnDisk = false; // another program changed it while open, not yet read again

        bool hasUnsavedChanges() const { return document.lines != saved; }
        bool operator==(const File&) const = default;
    };

    struct ScrollRequest {
        int row = 0;
        int serial = 0;

        bool operator==(const ScrollRequest&) const = default;
    };

    // What the model asks the user. `alert` answers the index of the button
    // chosen (-1: dismissed); `chooseFile` answers the file picked, if any.
    struct Presenter {
        std::function<int(const QString& message, const QString& informativeText, const QStringList& buttons)> alert;
        std::function<std::optional<QUrl>(const QString& message, const QUrl& startFolder)> chooseFile;
    };

    static constexpr int undoLimit = 200;
    static constexpr int inlineLimit = 2000;

    TextCompareModel(const QUrl& leftURL, const TextDocument& leftDocument, const QUrl& rightURL,
                     const TextDocument& rightDocument, QObject* parent = nullptr);
    ~TextCompareModel() override;

    // The user text of a load error.
    static QString message(TextDocument::LoadError error);

    const File& left() const { return left_; }
    const File& right() const { return right_; }
    const File& file(Side side) const { return side == Side::left ? left_ : right_; }
    bool ignoresCase() const { return ignoresCase_; }
    bool ignoresWhitespace() const { return ignoresWhitespace_; }
    void setIgnoresCase(bool ignores);
    void setIgnoresWhitespace(bool ignores);
    int revision() const { return revision_; }
    const QList<DiffRow>& rows() const { return rows_; }
    const QList<DiffHunk>& hunks() const { return hunks_; }
    const QList<std::optional<int>>& rowHunk() const { return rowHunk_; }
    std::optional<int> currentHunk() const { return currentHunk_; }
    // The editor makes a difference current when the caret moves into it.
    void setCurrentHunk(std::optional<int> hunk);
    bool hasPendingEdit() const { return hasPendingEdit_; }
    void setHasPendingEdit(bool pending);
    std::optional<ScrollRequest> scrollRequest() const { return scrollRequest_; }
    // A request to bring a row into view (the overview map's own).
    void requestScroll(int row);
    std::optional<QString> message() const { return message_; }
    // The message tells of a failure (a save, a read), not of a step done.
    bool messageIsFailure() const { return message_ && messageIsFailure_; }
    bool canUndo() const { return !undoStack_.isEmpty(); }
    bool canRedo() const { return !redoStack_.isEmpty(); }
    bool hasUnsavedChanges() const;
    // Another program changed or removed the side's file while the window was open.
    bool changedOnDisk(Side side) const { return file(side).changedOnDisk; }
    // The change is that the file is gone.
    bool removedOnDisk(Side side) const { return file(side).changedOnDisk && !file(side).noticed.exists; }

    // Installed by the editor: hands pending typed text to the model. Saving,
    // choosing another file for a side and changing a comparison option run
    // it first, since each rebuilds the editor's texts from the lines.
    std::function<void()> flushEditor;
    Presenter presenter;
    // Computing the rows; the search budget of TextDiff::rows.
    std::size_t diffCostBudget = TextDiff::defaultCostBudget;

    void recompute();
    void goToHunk(int index);
    void nextDifference();
    void previousDifference();
    std::optional<QString> lineText(const DiffRow& row, Side side) const;
    std::pair<QList<IndexRange>, QList<IndexRange>> inlineRanges(const DiffRow& row);
    // Of a changed row: how many user-perceived characters its two lines
    // begin with alike, so where they first differ, however long they are.
    std::optional<qsizetype> firstDifference(const DiffRow& row) const;
    void copyHunk(int index, Side to);
    void applyEdit(const QStringList& left, const QStringList& right);
    void undo();
    void redo();
    void chooseFile(Side side);
    void swapSides();
    void reload();
    // Reads one side again from its file, dropping its unsaved lines; a
    // fresh undo history.
    void reload(Side side);
    // Stops offering to read a changed side again (a later change offers again).
    void dismissChangeOnDisk(Side side);
    void save(Side side);

Q_SIGNALS:
    void changed();
    // The side's file changed on disk, or was removed, while open (changedOnDisk turned true).
    void fileChangedOnDisk(TextCompareModel::Side side);

private:
    struct Snapshot {
        QStringList left;
        QStringList right;
    };

    void setLines(const QStringList& lines, Side side);
    void recordUndo();
    // A failure for the status line; `saving`: the side whose save failed.
    void setFailure(const QString& message, std::optional<Side> saving = std::nullopt);
    // A side its encoding cannot hold: tells the user which character on
    // which line, and offers UTF-8 where UTF-8 holds the text. The bytes to
    // write in UTF-8 when the user chose that; nothing is written here.
    std::optional<QByteArray> askToSaveAsUtf8(Side side);
    void restore(QList<Snapshot>& from, QList<Snapshot>& to);
    File& mutableFile(Side side) { return side == Side::left ? left_ : right_; }
    // A side for the file just read; the stamp taken before reading.
    static File freshFile(const QUrl& url, const TextDocument& document, const DiskStamp& stamp);
    // Follows the folders of both files (again, after a side changed its file).
    void follow();
    // Looks at both files after an event in their folders.
    void lookAtDisk();

    struct Followed;
    std::shared_ptr<Followed> followed_;
    uint64_t watchClient_ = 0;

    File left_;
    File right_;
    bool ignoresCase_ = false;
    bool ignoresWhitespace_ = false;
    int revision_ = 0;
    QList<DiffRow> rows_;
    QList<DiffHunk> hunks_;
    QList<std::optional<int>> rowHunk_;
    std::optional<int> currentHunk_;
    bool hasPendingEdit_ = false;
    std::optional<ScrollRequest> scrollRequest_;
    std::optional<QString> message_;
    bool messageIsFailure_ = false;
    std::optional<Side> failedSave_;
    QList<Snapshot> undoStack_;
    QList<Snapshot> redoStack_;
    int scrollSerial_ = 0;
    QHash<int, std::pair<QList<IndexRange>, QList<IndexRange>>> inlineCache_;
};
