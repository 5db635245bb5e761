#pragma once
// A server folder "deploy" below a scratch folder of the SSH test user's
// home, as a release layout may have it: a plain folder, a link to its
// sibling "other" (the link a release layout points at its current
// release), or a plain folder that another program moves to "deploy aside"
// and replaces with that link between a plan and its run. The source folder
// holds a.txt, b.txt and same.txt; the server's folders hold a same.txt
// equal to the source's (size and date), so a plan that lists the folder
// the path leads to finds it the same.

#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>

namespace LinkedServerFolder {

enum class Kind { folder, link, swappedAfterThePlan };

struct Case {
    Kind kind;
    const char* what;
};

inline constexpr Case cases[] = {
    {Kind::folder, "a plain folder"},
    {Kind::link, "a link to a folder"},
    {Kind::swappedAfterThePlan, "a folder swapped for a link to another folder between the plan and the run"},
};

struct Made {
    QString source; // the local source folder
    QString path;   // the server folder the task names: <base>/deploy
    QString other;  // <base>/other, where the link leads
    QString aside;  // <base>/deploy aside, where the swapped folder goes

    // Where the path leads once the case is set up (and swapped).
    QString reached(Kind kind) const { return kind == Kind::link ? other : path; }

    // Another program at work: the folder moved aside, a link to "other" in its place.
    void swap() const
    {
        ASSERT_TRUE(QDir().rename(path, aside));
        ASSERT_TRUE(QFile::link(QStringLiteral("other"), path));
    }
};

inline const QDateTime dated = QDateTime::fromSecsSinceEpoch(1'650'000'000, Qt::UTC);

inline Made make(Kind kind, const QString& name)
{
    const QString base = TestHome::makeScratchFolder(name);
    Made made{TestHome::makeScratchFolder(name + QStringLiteral("-source")), base + QStringLiteral("/deploy"), base + QStringLiteral("/other"),
              base + QStringLiteral("/deploy aside")};
    TestFiles::putDatedFile(made.source + QStringLiteral("/a.txt"), "a", dated);
    TestFiles::putDatedFile(made.source + QStringLiteral("/b.txt"), "b", dated);
    TestFiles::putDatedFile(made.source + QStringLiteral("/same.txt"), "same", dated);
    TestFiles::putDatedFile(made.other + QStringLiteral("/same.txt"), "same", dated);
    if (kind == Kind::link)
        EXPECT_TRUE(QFile::link(QStringLiteral("other"), made.path));
    else
        TestFiles::putDatedFile(made.path + QStringLiteral("/same.txt"), "same", dated);
    return made;
}

// What a run that wrote nothing leaves: each server folder with its same.txt alone.
inline QMap<QString, QByteArray> untouched()
{
    return {{QStringLiteral("same.txt"), "same"}};
}

// What a run that sent the plan leaves in the folder the path leads to.
inline QMap<QString, QByteArray> sent()
{
    return {{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}, {QStringLiteral("same.txt"), "same"}};
}

} // namespace LinkedServerFolder
