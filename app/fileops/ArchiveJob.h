#pragma once
// Compresses items of one folder into a zip archive in that folder, as
// `zip -r -y` would: entry names relative to the folder, folders recursed,
// symbolic links stored as links, special files left out.
//
// The archive is written on a worker thread under a hidden temporary
// (".vorel-zip-" + an upper-case UUID + ".zip") in the folder, recorded in
// the transfer journal before its first byte and struck from it after every
// end, so an interrupted run leaves nothing behind after the next start. Only
// at the end is the final name chosen (a dangling link counts as taken, so
// nothing created meanwhile is overwritten) and reached without replacing
// anything. A finished job announces the folder with the archive to select
// and registers the undo step "Compress" that moves it to the Trash.
//
// Each file's entry is read as the copier reads a copy (ZipWriter): one
// that changes while it is read, on every try, fails the job naming it
// ("“%@” changed while it was compressed."), and nothing is left.
//
// Cancelling sets cancelRequested and stops the writer; a cancel that comes
// after the writer has finished still ends cancelled and deletes the
// temporary. Several jobs may run at once. GUI thread only, apart from the
// writer.

#include "core/platform/CancelToken.h"

class CopyIO;

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class ArchiveJob : public QObject, public std::enable_shared_from_this<ArchiveJob> {
    Q_OBJECT
public:
    struct Status {
        enum class Kind { failed, running, finished, cancelled };
        Kind kind = Kind::running;
        QString message; // failed only

        static Status failed(const QString& message) { return {Kind::failed, message}; }
        static Status running() { return {Kind::running, {}}; }
        static Status finished() { return {Kind::finished, {}}; }
        static Status cancelled() { return {Kind::cancelled, {}}; }

        bool operator==(const Status&) const = default;
    };

    static inline const QString temporaryPrefix = QStringLiteral(".vorel-zip-");

    // A message when the list cannot be compressed (empty, or items of more
    // than one folder); none otherwise. Does not look at the disk.
    static std::optional<QString> validate(const QList<QUrl>& urls);

    // The explorer's Compress command: beeps without items, shows why the
    // items cannot be compressed, else starts a job in the shared center.
    static void compress(const QList<QUrl>& items);

    // `sources`: a validated, non-empty list. `onDone` gets the archive's URL
    // after a finished run.
    explicit ArchiveJob(const QList<QUrl>& sources, std::function<void(const QUrl&)> onDone = {});
    ~ArchiveJob() override;

    const QUuid& id() const { return id_; }
    const QList<QUrl>& sources() const { return sources_; }
    const QUrl& parentFolder() const { return parent_; }
    const Status& status() const { return status_; }
    bool isRunning() const { return status_.kind == Status::Kind::running; }
    const std::optional<QUrl>& archive() const { return archive_; }
    bool cancelRequested() const { return cancelRequested_; }
    // "Compressing “Photos”" or "Compressing 3 items".
    QString title() const;
    // The card's title: title() while running; once ended, how the job
    // ended ("Compressed “Photos”", "Compression of “Photos” did not
    // finish", "Compression of “Photos” cancelled"; "… 3 items" alike).
    QString shownTitle() const;

    // Starts the writer and returns at once; `then` runs once, on the GUI
    // thread, after the end step.
    void run(std::function<void()> then);
    // While running: asks the writer to stop. Otherwise nothing.
    void cancel();
    // Tests: the seam the writer reads the files through (it must outlive
    // the run); none is the system's.
    void setCopyIO(CopyIO* io) { copyIO_ = io; }

    // The final archive in `parent` for these sources: "<name>.zip" for one
    // source, "Archive.zip" for several, numbered from 2 while taken.
    static QUrl archiveURL(const QUrl& parent, const QList<QUrl>& sources);

Q_SIGNALS:
    void changed();

private:
    struct Outcome;
    void end(const Outcome& outcome, const QUrl& temporary);

    const QUuid id_;
    const QList<QUrl> sources_;
    const QUrl parent_;
    Status status_;
    std::optional<QUrl> archive_;
    const std::function<void(const QUrl&)> onDone_;
    bool cancelRequested_ = false;
    CancelToken stop_;
    CopyIO* copyIO_ = nullptr;
};
