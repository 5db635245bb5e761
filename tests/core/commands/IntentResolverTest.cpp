/*
 * Tests how the text of the quick bar is sorted into empty, command, navigate or search. Outer
 * blanks and line breaks go first, then a leading ">" makes a command, then "go:" in any letter
 * case makes a path, and whatever is left is a search. The order matters: ">go:/srv" is a command,
 * not a path. Paths come back with "~" expanded and with ".", ".." and doubled slashes resolved.
 */
#include "core/commands/IntentResolver.h"

#include "tests/support/QtPrinters.h"
#include "core/platform/AppPaths.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

void PrintTo(const QuickBarIntent& intent, std::ostream* out)
{
    *out << int(intent.kind) << " \"" << intent.text.toStdString() << '"';
}

TEST(IntentResolverTest, Classification)
{
    using I = QuickBarIntent;
    // Taken from the running system, so the "~" cases hold for any user.
    const QString home = AppPaths::home();
    struct Case {
        QString text;
        QuickBarIntent expected;
    };
    const QList<Case> cases{
        {u""_s, I::empty()},
        {u"   "_s, I::empty()},
        {u"\n\r\n"_s, I::empty()},
        {u">"_s, I::command(u""_s)},
        {u">  copy to /srv "_s, I::command(u"copy to /srv"_s)},
        {u"  >x"_s, I::command(u"x"_s)},
        // Line breaks inside the command stay.
        {u"> a\nb"_s, I::command(u"a\nb"_s)},
        // The command test comes first.
        {u">go:/srv"_s, I::command(u"go:/srv"_s)},
        {u"GO:~/Desktop"_s, I::navigate(home + u"/Desktop"_s)},
        {u"Go:~/Desktop"_s, I::navigate(home + u"/Desktop"_s)},
        {u"go:"_s, I::navigate(u""_s)},
        {u"go: ~"_s, I::navigate(home)},
        {u"go:~/Desktop/./Photos"_s, I::navigate(home + u"/Desktop/Photos"_s)},
        {u"go:/srv//data/../www/"_s, I::navigate(u"/srv/www"_s)},
        {u"goto x"_s, I::search(u"goto x"_s)},
        {u"x>y"_s, I::search(u"x>y"_s)},
        {u"  Report 2024 \n"_s, I::search(u"Report 2024"_s)},
        // ">" with a combining mark is another character.
        {u">\u0338x"_s, I::search(u">\u0338x"_s)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntentResolver::resolve(c.text), c.expected) << c.text.toStdString();
}
