#pragma once
// Who is signed in on an SFTP server, read from the output of
// "id -un; id -u; id -Gn; id -G" run over ssh. Pure; any thread.

#include "RemoteEntry.h"

#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>

struct RemoteIdentity {
    struct Group {
        QString name;
        QString id;
        bool operator==(const Group&) const = default;
    };

    QSet<QString> users;                 // the user name and the numeric id
    std::optional<QSet<QString>> groups; // every group name and id; absent when unknown
    QList<Group> memberships;            // names and ids paired, in listed order; empty when they do not pair

    // Nothing for fewer than four non-empty lines or an empty first line;
    // lines after the fourth are ignored.
    static std::optional<RemoteIdentity> parse(QStringView output);

    bool isRoot() const;                             // "root" or "0" among the users
    bool mayChangeMode(const RemoteEntry& of) const; // the superuser or the owner

    bool operator==(const RemoteIdentity&) const = default;
};

size_t qHash(const RemoteIdentity::Group& group, size_t seed = 0);
