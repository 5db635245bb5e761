#include "FileDrop.h"

#include "app/explorer/SnapshotGuard.h"
#include "app/platform/Pasteboard.h"

#include "core/filemodel/FileMetadata.h"
#include "core/filemodel/StandardizedURL.h"
#include "core/platform/LocalURL.h"
#include "core/platform/Threading.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>

namespace {

// The folder a drop into `destination` really writes into, whatever links its
// path passes through (the final component included); the URL itself when it
// cannot be resolved.
QUrl resolvedDestination(const QUrl& destination)
{
    char* resolved = ::realpath(LocalURL::path(destination).constData(), nullptr);
    if (!resolved)
        return destination;
    const QUrl real = LocalURL::fromPath(QByteArray(resolved));
    std::free(resolved);
    return real;
}

QString parentOf(const QString& standardizedPath)
{
    const qsizetype slash = standardizedPath.lastIndexOf(u'/');
    if (slash <= 0)
        return QStringLiteral("/");
    return standardizedPath.left(slash);
}

} // namespace

namespace FileDrop {

void collectURLs(const QMimeData* from, std::function<void(QList<QUrl>)> completion)
{
    postToMain([urls = Pasteboard::localFileURLs(from), completion = std::move(completion)] {
        if (completion)
            completion(urls);
    });
}

TransferKind transferKind(const QList<QUrl>& sources, const QUrl& into, bool allowsMove)
{
    return transferKind(sources, into, allowsMove, QGuiApplication::queryKeyboardModifiers());
}

TransferKind transferKind(const QList<QUrl>& sources, const QUrl& into, bool allowsMove,
                          Qt::KeyboardModifiers modifiers)
{
    // Items of a backup snapshot are copied out, never moved.
    if (modifiers.testFlag(Qt::ControlModifier) || !allowsMove
        || std::any_of(sources.cbegin(), sources.cend(), SnapshotGuard::protects))
        return TransferKind::copy;
    if (modifiers.testFlag(Qt::ShiftModifier))
        return TransferKind::move;
    for (const QUrl& source : sources)
        if (!FileMetadata::isOnSameVolume(source, into))
            return TransferKind::copy;
    return TransferKind::move;
}

bool canDrop(const QList<QUrl>& sources, const QUrl& into, bool move)
{
    if (SnapshotGuard::refusesTransfer(sources, move ? TransferKind::move : TransferKind::copy, into))
        return false;
    const QString destination = StandardizedURL::path(into);
    for (const QUrl& source : sources) {
        const QString path = StandardizedURL::path(source);
        if (path == destination)
            return false;
        if (destination.startsWith(path == u"/" ? path : path + u'/'))
            return false;
    }
    // The same question by identity: a destination whose path is spelled
    // through a link (or is the link) may still be one of the folders dropped.
    const QUrl real = resolvedDestination(into);
    for (const QUrl& source : sources)
        if (FileMetadata::isInside(real, source))
            return false;
    if (!move)
        return true;
    for (const QUrl& source : sources)
        if (parentOf(StandardizedURL::path(source)) != destination)
            return true;
    return false;
}

std::optional<TransferKind> acceptedKind(const QList<QUrl>& sources, const QUrl& into, bool allowsMove)
{
    const TransferKind kind = transferKind(sources, into, allowsMove);
    if (!canDrop(sources, into, kind == TransferKind::move))
        return std::nullopt;
    return kind;
}

} // namespace FileDrop
