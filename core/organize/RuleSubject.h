#pragma once
// A file as organize conditions test it: its listed name, kind, size and
// dates, with the costlier facts (its URL, its tags, its download origins)
// made on first use and kept. Made from a listed record, or from an entry of
// an open folder before any record exists, so that a plan builds records
// only for the files its rules take, and reads a file's attributes only when
// a condition asks for them (relative to the open folder where the kernel
// can). Either way a condition sees what it would see in the entry's record
// (FileItem::fromStatus). One thread at a time.

#include "core/filemodel/FileItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class RuleFacts;

class RuleSubject {
public:
    // A listed record. Its tags are the ones it carries when `tagsKnown`;
    // else they are read from its URL on first use.
    RuleSubject(const FileItem& item, bool tagsKnown);

    // The entry `rawName` (NUL-terminated, kept by the caller) of the open
    // folder `folderFd` at `folderPath` (kept by the caller). Until
    // setStatus it knows only its name: a file of kind file without size or
    // dates.
    RuleSubject(int folderFd, const QByteArray& folderPath, const QByteArray& rawName);
    // The facts of the entry's own status (absent when it could not be read).
    void setStatus(const std::optional<FileStat>& status);

    const QString& name() const { return name_; }
    // The lower-case extension of the URL's file name (FileMetadata::pathExtension).
    const QString& extension() const { return extension_; }
    ItemKind kind() const { return kind_; }
    CloudState cloudState() const { return cloudState_; }
    const std::optional<qint64>& byteSize() const { return byteSize_; }
    const std::optional<QDateTime>& modifiedAt() const { return modifiedAt_; }
    const std::optional<QDateTime>& addedAt() const { return addedAt_; }

    // The record's URL, or the entry's, made on first use.
    const QUrl& url() const;
    // The tags: the record's, or read on first use.
    const QList<FinderTag>& tags() const;
    // Whether tags() read them from the file.
    bool tagsRead() const { return tagsRead_; }
    // Where the file was downloaded from, asked of `facts` (none without).
    QStringList downloadOrigins(const RuleFacts* facts) const;

private:
    // An entry of an open folder: set only for those.
    int folderFd_ = -1;
    const QByteArray* folderPath_ = nullptr;
    QByteArray rawName_;

    QString name_;
    QString extension_;
    ItemKind kind_ = ItemKind::file;
    CloudState cloudState_ = CloudState::none;
    std::optional<qint64> byteSize_{};
    std::optional<QDateTime> modifiedAt_{};
    std::optional<QDateTime> addedAt_{};
    mutable std::optional<QUrl> url_{};
    mutable std::optional<QList<FinderTag>> tags_{};
    mutable bool tagsRead_ = false;
};
