#pragma once
// URLs exchanged with the maker's other applications.
//
// A backup request ("vorelexplorer://backup/new?source=…&destination=…&name=…
// &callback=…&from=…&request=…") becomes an unsaved backup task; the task
// remembers where to answer only when its callback uses one of the accepted
// schemes, so no reply is ever opened for a URL of another scheme. After the
// run, replyURL appends the outcome to the callback's own query. The disk
// analyser is handed a folder as "dunmore://analyze?path=…&from=vorelexplorer".
//
// Never fails: unusable sources are dropped, an unusable destination is
// empty, an unusable callback gives a task nobody is answered for. Query
// values are percent-encoded as a whole (also "&", "=", "+" and "#"), so the
// callback's parser reads back exactly the values given. Lengths count
// user-perceived characters. Stateless; safe on any thread.

#include "core/backup/BackupTask.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace VorelHandoff {

// One query item as written: an item without "=" has no value, "a=" has an
// empty one.
struct QueryItem {
    QString name;
    std::optional<QString> value;
    bool operator==(const QueryItem&) const = default;
};

// The query items of a URL in order, names and values percent-decoded ("+"
// stays "+").
QList<QueryItem> queryItems(const QUrl& url);

// The callback schemes accepted, lower-case: "dunmore" and "quorvane", the two
// sibling applications that take replies.
const QSet<QString>& callbackSchemes();

// The request's task; `defaultName` names it when the request gives no name.
BackupTask parse(const QList<QueryItem>& items, const QString& defaultName);

// The reply for a run of a task with a hand-off record; none when the
// callback is no URL or its scheme is not accepted. The snapshot name, file
// count and verification are used on success only, the reason on failure only.
std::optional<QUrl> replyURL(const BackupTask::Handoff& handoff, bool succeeded,
                             const std::optional<QString>& snapshot, qint64 files, bool verified,
                             const std::optional<QString>& reason);

// The analyser's URL for a local folder; none for another URL.
std::optional<QUrl> diskAnalyserURL(const QUrl& folder);

// The text as a URL when it parses and its scheme is accepted.
std::optional<QUrl> callbackURL(const std::optional<QString>& text);

// The value of the first item with the name, trimmed of blanks and line
// breaks; none when there is no such item or it has no value.
std::optional<QString> value(const QString& name, const QList<QueryItem>& in);

// The text with "~" expanded against the home folder, standardized; none
// when it is not an absolute path then.
std::optional<QString> destinationPath(const QString& text);

// The first `count` user-perceived characters of the text.
QString leadingCharacters(const QString& text, qsizetype count);

} // namespace VorelHandoff
