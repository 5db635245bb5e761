/*
 * Reads the four lines into lookup sets that hold names and numeric ids side by side, so an owner
 * listed in either form is found by one lookup. The mode and superuser checks rest on the users
 * set alone.
 */
#include "RemoteIdentity.h"

#include "RemoteText.h"

using namespace Qt::StringLiterals;

std::optional<RemoteIdentity> RemoteIdentity::parse(QStringView output)
{
    QList<QStringView> lines;
    // Empty lines are skipped before counting, but a line of blanks counts and is trimmed to
    // nothing.
    for (QStringView line : output.tokenize(u'\n', Qt::SkipEmptyParts)) {
        lines.append(RemoteText::trimmedBlanks(line));
        if (lines.size() == 4)
            break;
    }
    if (lines.size() < 4 || lines[0].isEmpty())
        return std::nullopt;

    const QList<QStringView> names = lines[2].split(u' ', Qt::SkipEmptyParts);
    const QList<QStringView> ids = lines[3].split(u' ', Qt::SkipEmptyParts);

    RemoteIdentity identity;
    identity.users = {lines[0].toString(), lines[1].toString()};
    QSet<QString> groups;
    for (QStringView name : names)
        groups.insert(name.toString());
    for (QStringView id : ids)
        groups.insert(id.toString());
    identity.groups = std::move(groups);
    // A group name with a blank splits in two: "domain users" against the single id "513" leaves
    // the counts unequal, so no pairs are made.
    if (names.size() == ids.size())
        for (qsizetype i = 0; i < names.size(); ++i)
            identity.memberships.append(Group{names[i].toString(), ids[i].toString()});
    return identity;
}

bool RemoteIdentity::isRoot() const
{
    return users.contains(u"root"_s) || users.contains(u"0"_s);
}

bool RemoteIdentity::mayChangeMode(const RemoteEntry& of) const
{
    return isRoot() || users.contains(of.owner);
}

size_t qHash(const RemoteIdentity::Group& group, size_t seed)
{
    return qHashMulti(seed, group.name, group.id);
}
