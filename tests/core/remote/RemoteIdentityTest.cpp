/*
 * Checks who the logged-in user is on the server and what the mode text of an entry lets that user
 * do. The first tests read an identity from the server's id output and ask who may change a mode.
 * The later ones weigh modes against sets of users and groups, where an absent set means not
 * known, which can turn a verdict into unknown instead of denied.
 */
#include "core/remote/RemoteAccess.h"
#include "core/remote/RemoteIdentity.h"
#include "core/remote/RemotePermissions.h"

#include "RemotePrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Kind = RemoteEntry::Kind;

namespace {

// Each entry belongs to user "u1" and group "g1", so a test picks the class that applies through
// the sets it passes in.
RemoteEntry item(const QString& mode, Kind kind = Kind::file)
{
    return RemoteEntry{u"x"_s, kind, 0, {}, mode, u"u1"_s, u"g1"_s};
}

// Turns a verdict into a word for the failure message of the table below.
const char* verdictName(RemoteAccess access)
{
    switch (access.verdict) {
    case RemoteAccess::allowed: return "allowed";
    case RemoteAccess::denied: return "denied";
    case RemoteAccess::unknown: return "unknown";
    }
    return "?";
}

} // namespace

TEST(RemoteIdentity, ParsesTheFourIdLines)
{
    // The empty line is skipped, blanks around a line are dropped, and a line after the fourth is
    // ignored.
    const std::optional<RemoteIdentity> identity =
        RemoteIdentity::parse(u"alice\n1000\n\n alice wheel\tstaff \n1000 10 20\nextra\n"_s);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->users, (QSet<QString>{u"alice"_s, u"1000"_s}));
    EXPECT_EQ(identity->groups, (QSet<QString>{u"alice"_s, u"wheel\tstaff"_s, u"1000"_s, u"10"_s, u"20"_s}));
    EXPECT_TRUE(identity->memberships.isEmpty()); // two names (tabs do not cut), three ids

    const std::optional<RemoteIdentity> paired = RemoteIdentity::parse(u"bob\n1001\nbob staff\n1001 20"_s);
    ASSERT_TRUE(paired);
    // With as many names as ids, the two lines are paired by position: bob with 1001, staff with
    // 20.
    EXPECT_EQ(paired->memberships,
              (QList<RemoteIdentity::Group>{{u"bob"_s, u"1001"_s}, {u"staff"_s, u"20"_s}}));
    EXPECT_FALSE(paired->isRoot());

    // Three lines are too few, and a blank line where the user name belongs gives nothing either.
    EXPECT_FALSE(RemoteIdentity::parse(u"a\n1\nb\n"_s));
    EXPECT_FALSE(RemoteIdentity::parse(u"  \n1\nb\n2\n"_s));
    EXPECT_FALSE(RemoteIdentity::parse(u""_s));
    EXPECT_TRUE(RemoteIdentity::parse(u"root\n0\nroot\n0\n"_s)->isRoot());
}

TEST(RemoteIdentity, ModeChangesBelongToOwnerAndSuperuser)
{
    const RemoteEntry entry = item(u"-rw-r--r--"_s);
    const auto who = [](QSet<QString> users) { return RemoteIdentity{std::move(users), std::nullopt, {}}; };
    // The owner's name, the id 0 and the name "root" each suffice on their own, whatever else the
    // set holds.
    EXPECT_TRUE(who({u"u1"_s, u"500"_s}).mayChangeMode(entry));
    EXPECT_TRUE(who({u"x"_s, u"0"_s}).mayChangeMode(entry));
    EXPECT_TRUE(who({u"root"_s, u"7"_s}).mayChangeMode(entry));
    EXPECT_FALSE(who({u"u2"_s, u"501"_s}).mayChangeMode(entry));
}

TEST(RemotePermissions, Verdicts)
{
    using Users = std::optional<QSet<QString>>;
    struct Case {
        QString mode;
        QString needs;
        Users users;
        Users groups;
        RemoteAccess expected;
    };
    const QSet<QString> member{u"u2"_s};
    const QSet<QString> inG1{u"g1"_s, u"100"_s};
    const QSet<QString> inOther{u"g2"_s};
    // Unknown groups matter only when the classes left disagree. For "drwxrwxr-x" and user u2, the
    // group grants "wx" but others do not, so the answer is unknown; "rx" is granted by both, so
    // it is allowed. Root passes even "d---------", but a text without the leading type character
    // is unknown for anyone.
    const Case cases[] = {
        {u"drwxrwxr-x"_s, u"wx"_s, member, inG1, RemoteAccess::allowed},
        {u"drwxrwxr-x"_s, u"wx"_s, member, inOther, RemoteAccess::denied},
        {u"drwxrwxr-x"_s, u"wx"_s, member, std::nullopt, RemoteAccess::unknown},
        {u"drwxrwxr-x"_s, u"rx"_s, member, std::nullopt, RemoteAccess::allowed},
        {u"d---------"_s, u"wx"_s, QSet<QString>{u"root"_s}, std::nullopt, RemoteAccess::allowed},
        {u"d---------"_s, u"r"_s, QSet<QString>{u"0"_s}, inOther, RemoteAccess::allowed},
        {u"drwxrwxr-x+"_s, u"wx"_s, member, inG1, RemoteAccess::allowed},
        {u"-rwSr--r--"_s, u"x"_s, QSet<QString>{u"u1"_s}, inG1, RemoteAccess::denied},
        {u"-rwsr--r--"_s, u"x"_s, QSet<QString>{u"u1"_s}, inG1, RemoteAccess::allowed},
        {u"drwxrwxrwt"_s, u"x"_s, member, inOther, RemoteAccess::allowed},
        {u"drwxrwxrwT"_s, u"x"_s, member, inOther, RemoteAccess::denied},
        // The owner class decides even when others would grant.
        {u"-r--rw-rw-"_s, u"w"_s, QSet<QString>{u"u1"_s}, inG1, RemoteAccess::denied},
        {u"-rw----rw-"_s, u"w"_s, member, inG1, RemoteAccess::denied},
        {u"-rw-r--rw-"_s, u"w"_s, member, inOther, RemoteAccess::allowed},
        {u"-rw-r--rw-"_s, u"w"_s, std::nullopt, std::nullopt, RemoteAccess::allowed},
        {u"-rw-rw-r--"_s, u"w"_s, std::nullopt, std::nullopt, RemoteAccess::unknown},
        {u"-rw-r--r--"_s, u"w"_s, member, std::nullopt, RemoteAccess::denied},
        {u""_s, u"r"_s, QSet<QString>{u"root"_s}, std::nullopt, RemoteAccess::unknown},
        {u"rw-r--r--"_s, u"r"_s, member, inG1, RemoteAccess::unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemotePermissions::access(item(c.mode), c.needs, c.users, c.groups), c.expected)
            << c.mode.toStdString() << " " << c.needs.toStdString() << " got "
            << verdictName(RemotePermissions::access(item(c.mode), c.needs, c.users, c.groups));
}

TEST(RemoteAccess, ReadAndModifyNeedExecuteOnFolders)
{
    // This user is neither u1 nor in g1, so the last triplet decides in the four checks that use
    // it.
    const RemoteIdentity other{{u"u2"_s, u"501"_s}, QSet<QString>{u"g2"_s}, {}};
    // Others may read and write but not enter the folder.
    EXPECT_EQ(RemoteAccess::canModify(item(u"drwxrwxrw-"_s, Kind::folder), other), RemoteAccess::denied);
    EXPECT_EQ(RemoteAccess::canRead(item(u"drwxrwxrw-"_s, Kind::folder), other), RemoteAccess::denied);
    EXPECT_EQ(RemoteAccess::canModify(item(u"-rwxrwxrw-"_s), other), RemoteAccess::allowed);
    // A link needs no execute bit to be read, unlike the folder with the same bits above.
    EXPECT_EQ(RemoteAccess::canRead(item(u"lrwxrwxrw-"_s, Kind::link), other), RemoteAccess::allowed);
    // Without an identity the user might be the owner, so refusal to others does not settle it; a
    // read bit for others does.
    EXPECT_EQ(RemoteAccess::canRead(item(u"-rw-------"_s), std::nullopt), RemoteAccess::unknown);
    EXPECT_EQ(RemoteAccess::canRead(item(u"-rw----r--"_s), std::nullopt), RemoteAccess::allowed);
}
