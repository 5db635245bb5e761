#pragma once
// A saved SFTP site: where to connect and which folder to open. Held by
// saved-site lists, sync tasks, deploys, workspace tabs, transfer jobs and
// terminal sessions. Never holds a password.
//
// JSON form: {"host": text, "user": text, "port": number, "startPath": text};
// all four keys are required and a key of the wrong type fails the record.

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

struct SFTPServer {
    QString host;      // as the user typed it
    QString user;      // empty: ssh picks the user
    int port = 22;
    QString startPath; // the browsers decide what an empty path opens

    // user@host, or the host alone when the user is empty. Not trimmed.
    QString destination() const;
    // The destination, followed by ":" and the port unless the port is 22.
    QString displayName() const;

    // Whether a host or user name can be handed to ssh or sftp as it is:
    // it does not begin with "-" (ssh would read it as an option) and holds
    // no whitespace and no control character.
    static bool isSafeLoginName(const QString& name);

    QJsonObject toJson() const;
    // The record as compact JSON text with its keys in field order (a
    // QJsonObject keeps its keys sorted).
    QByteArray toJsonText() const;
    static std::optional<SFTPServer> fromJson(const QJsonValue& value);

    bool operator==(const SFTPServer&) const = default;
};

size_t qHash(const SFTPServer& server, size_t seed = 0);
