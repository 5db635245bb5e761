/*
 * Tests the way from typed text to a command that can run, mostly on the built-in table. The
 * registry's match turns the text into scored matches, and resolve takes one match and says
 * whether it is ready or what is in its way. The scores seen here are 100 for a whole name, 90 for
 * a name followed by an argument, 70 for the start of a name, 40 for text inside one and 0 for a
 * blank query. Names are the title and the aliases. Table order matters throughout, since it
 * settles equal scores.
 */
#include "core/commands/BuiltinCommands.h"
#include "core/commands/CommandRegistry.h"

#include "tests/support/QtPrinters.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// CommandMatch; inside the unnamed namespace below it would not be found.
void PrintTo(const CommandMatch& match, std::ostream* out)
{
    *out << match.commandID.rawValue.toStdString() << " " << match.score;
    // The quotes set an empty argument apart from a missing one in a failure message.
    if (match.argument)
        *out << " \"" << match.argument->toStdString() << '"';
}

// The kind is printed as its enumerator's number.
void PrintTo(const CommandResolution& resolution, std::ostream* out)
{
    *out << int(resolution.kind) << " usage \"" << resolution.usage.toStdString() << '"';
    if (resolution.argument)
        *out << " argument \"" << resolution.argument->toStdString() << '"';
}

namespace {

// Built on the first call and then shared by the tests; being const, it cannot carry changes from
// one test into another.
const CommandRegistry& builtins()
{
    static const CommandRegistry registry(BuiltinCommands::all());
    return registry;
}

} // namespace

TEST(BuiltinCommandsTest, TheTableAndItsLists)
{
    const QList<CommandDescriptor>& all = BuiltinCommands::all();
    // Must stop the test on failure, because first() and last() below need a list that is not
    // empty.
    ASSERT_EQ(all.size(), 27);
    EXPECT_EQ(all.first().id, CommandID::ruduzovaOpen);
    EXPECT_EQ(all.last().id, CommandID::historyClear);
    // A set drops duplicates, so two commands with the same identifier would make it smaller than
    // the table.
    QSet<QString> ids;
    for (const CommandDescriptor& command : all)
        ids.insert(command.id.rawValue);
    EXPECT_EQ(ids.size(), 27) << "identifiers are unique";
    EXPECT_FALSE(ids.contains(u"file.airdrop"_s));

    // Spot checks of the rows the dispatcher and the quick bar rely on.
    const CommandDescriptor go = *builtins().descriptor(CommandID::navigationGo);
    EXPECT_EQ(go, (CommandDescriptor{u"navigation.go"_s, u"Go to Folder"_s, u"Open a path in the explorer"_s,
                                     {u"go"_s, u"cd"_s, u"이동"_s}, CommandArgument::path(true),
                                     u"> go /path/to/folder"_s, false, DangerLevel::none}));
    const CommandDescriptor reveal = *builtins().descriptor(CommandID::fileReveal);
    EXPECT_EQ(reveal.title, u"Show in File Manager"_s);
    EXPECT_EQ(reveal.subtitle, u"Show the selected items in the file manager"_s);
    EXPECT_EQ(reveal.aliases, (QStringList{u"reveal"_s, u"finder"_s, u"show in finder"_s, u"finder에서 보기"_s}));
    for (const CommandDescriptor& command : all) {
        // Moving files counts as reversible, while copying them falls under none like the
        // remaining commands.
        const DangerLevel expected = command.id == CommandID::fileTrash ? DangerLevel::destructive
            : command.id == CommandID::folderNew || command.id == CommandID::fileMoveTo ? DangerLevel::reversible
                                                                                          : DangerLevel::none;
        EXPECT_EQ(command.dangerLevel, expected) << command.id.rawValue.toStdString();
        // Every command but SFTP carries a Korean alias.
        const bool korean = std::any_of(command.aliases.begin(), command.aliases.end(), [](const QString& alias) {
            // One Hangul letter is enough, so a mixed alias such as the last one of the reveal
            // command counts too.
            return std::any_of(alias.begin(), alias.end(), [](QChar c) { return c.script() == QChar::Script_Hangul; });
        });
        // Compares both ways: a Korean alias added to SFTP fails here just like one missing
        // elsewhere.
        EXPECT_EQ(korean, command.id != CommandID::serverSftp) << command.id.rawValue.toStdString();
    }

    EXPECT_EQ(BuiltinCommands::quickBarDefaultCommands(),
              (QList<CommandID>{CommandID::ruduzovaOpen, CommandID::ruduzovaOpenSplit, CommandID::folderOpenDownloads,
                                CommandID::settingsOpen}));
    EXPECT_EQ(BuiltinCommands::selectionActionCommands(),
              (QList<CommandID>{CommandID::fileOpen, CommandID::fileOpenWith, CommandID::ruduzovaOpen,
                                CommandID::fileReveal, CommandID::fileCopyPath, CommandID::fileCopyTo,
                                CommandID::fileMoveTo, CommandID::fileCompress, CommandID::fileTrash}));
}

TEST(CommandRegistryTest, BlankTextListsEveryCommandInTableOrder)
{
    // The last text is a no-break space and an ideographic space, so blank means more than ASCII
    // blanks.
    for (const QString& query : {u""_s, u"  \t "_s, u"\u00a0\u3000"_s}) {
        const QList<CommandMatch> matches = builtins().match(query);
        // Guards the loop, which uses the same index for the matches and the table.
        ASSERT_EQ(matches.size(), 27);
        for (qsizetype i = 0; i < matches.size(); ++i)
            EXPECT_EQ(matches[i], (CommandMatch{BuiltinCommands::all()[i].id, std::nullopt, 0}));
    }
}

// A command appears at most once, with the best score among its names, and higher scores come
// first. For "open" the file command leads with 100, although the first command of the table
// matches too, with 70.
TEST(CommandRegistryTest, Matching)
{
    struct Case {
        QString query;
        QList<CommandMatch> expected; // the whole list, or its head when `head`
        // Set for a query with more matches than the case spells out; the rest of the list is then
        // not checked.
        bool head = false;
    };
    const QList<Case> cases{
        {u"open"_s,
         {{CommandID::fileOpen, std::nullopt, 100},
          {CommandID::ruduzovaOpen, std::nullopt, 70},
          {CommandID::ruduzovaOpenSplit, std::nullopt, 70},
          {CommandID::folderOpenDownloads, std::nullopt, 70},
          {CommandID::fileOpenWith, std::nullopt, 70}},
         true},
        {u"copy"_s, {{CommandID::fileCopyPath, std::nullopt, 70}, {CommandID::fileCopyTo, std::nullopt, 70}}},
        // The typed letter case stays in the argument.
        {u"Go ~/Documents"_s, {{CommandID::navigationGo, u"~/Documents"_s, 90}}},
        // "move to" comes before "move" (whose argument would be "to /srv").
        {u"move to /srv"_s, {{CommandID::fileMoveTo, u"/srv"_s, 90}}},
        {u"new folder Projects"_s, {{CommandID::folderNew, u"Projects"_s, 90}}},
        {u"이동 /srv"_s, {{CommandID::navigationGo, u"/srv"_s, 90}}},
        // Decomposed jamo are the same characters as the composed alias.
        {u"\u110b\u1175\u1103\u1169\u11bc /srv"_s, {{CommandID::navigationGo, u"/srv"_s, 90}}},
        {u"  go \t /srv  "_s, {{CommandID::navigationGo, u"/srv"_s, 90}}},
        // A command without argument does not take one.
        {u"settings now"_s, {}},
        // The argument needs a blank after the name.
        {u"go/srv"_s, {}},
        {u"airdrop"_s, {}},
        // Subtitles, usage lines and identifiers are not matched.
        {u"full explorer"_s, {}},
        {u"file.trash"_s, {}},
        {u"TRASH"_s, {{CommandID::fileTrash, std::nullopt, 100}}},
        {u"rash"_s, {{CommandID::fileTrash, std::nullopt, 40}}},
        {u"file manager"_s, {{CommandID::fileReveal, std::nullopt, 40}}},
        // An accented letter is another character, typed composed or not.
        {u"delete\u0301"_s, {}},
    };
    for (const Case& c : cases) {
        QList<CommandMatch> matches = builtins().match(c.query);
        // The smaller size keeps first() within the list when there are too few matches; the
        // comparison below then reports the difference.
        if (c.head)
            matches = matches.first(std::min(matches.size(), c.expected.size()));
        EXPECT_EQ(matches, c.expected) << c.query.toStdString();
    }

    // Letters whose lower case is longer keep the typed argument.
    EXPECT_EQ(builtins().match(u"GO /İx"_s).value(0).argument, u"/İx"_s);
}

TEST(CommandRegistryTest, EqualScoresKeepTheEarliestName)
{
    // The first alias of a.one starts with its second one, so "pack x y" can be read as "pack x"
    // with "y" or as "pack" with "x y".
    const CommandRegistry registry({
        {u"a.one"_s, u"Zeta"_s, {}, {u"pack x"_s, u"pack"_s}, CommandArgument::text(false), std::nullopt, false,
         DangerLevel::none},
        {u"a.two"_s, u"Pack"_s, {}, {}, CommandArgument::none(), std::nullopt, false, DangerLevel::none},
    });
    // Both names of a.one score 90; the first one's argument stays.
    EXPECT_EQ(registry.match(u"pack x y"_s), (QList<CommandMatch>{{u"a.one"_s, u"y"_s, 90}}));
    // Both aliases of a.one start with "pa", yet it is listed once.
    EXPECT_EQ(registry.match(u"pa"_s),
              (QList<CommandMatch>{{u"a.one"_s, std::nullopt, 70}, {u"a.two"_s, std::nullopt, 70}}));
    // The later alias wins here: "pack x" gives only 70, "pack" gives 100. The title of a.two
    // scores the same, so table order decides.
    EXPECT_EQ(registry.match(u"pack"_s),
              (QList<CommandMatch>{{u"a.one"_s, std::nullopt, 100}, {u"a.two"_s, std::nullopt, 100}}));
}

// An argument that is required but missing or empty is reported before a missing selection, and so
// is one the command does not take. An empty argument to a command that takes none is dropped, and
// the result is ready without one.
TEST(CommandRegistryTest, Resolution)
{
    using R = CommandResolution;
    struct Case {
        CommandMatch match;
        // Matters only to commands that work on selected items: going to a folder is ready without
        // a selection, trashing is not.
        bool hasSelection;
        CommandResolution expected;
    };
    const QList<Case> cases{
        {{CommandID::navigationGo, std::nullopt, 0}, false, R::needsArgument(u"> go /path/to/folder"_s)},
        {{CommandID::navigationGo, u""_s, 90}, true, R::needsArgument(u"> go /path/to/folder"_s)},
        {{CommandID::navigationGo, u"/srv"_s, 90}, false, R::ready(u"/srv"_s)},
        {{CommandID::fileTrash, std::nullopt, 100}, false, R::needsSelection()},
        {{CommandID::fileTrash, std::nullopt, 100}, true, R::ready(std::nullopt)},
        {{CommandID::fileCopyTo, u"/srv"_s, 90}, false, R::needsSelection()},
        {{CommandID::fileCopyTo, u"/srv"_s, 90}, true, R::ready(u"/srv"_s)},
        {{CommandID::folderNew, std::nullopt, 100}, false, R::ready(std::nullopt)},
        // The argument tests come first.
        {{CommandID::fileOpen, u"x"_s, 0}, false, R::unexpectedArgument(u"> open"_s)},
        {{CommandID::settingsOpen, u"x"_s, 0}, false, R::unexpectedArgument(u"> settings"_s)},
        {{CommandID::settingsOpen, u""_s, 0}, false, R::ready(std::nullopt)},
        {{u"no.such"_s, std::nullopt, 0}, true, R::needsArgument(QString())},
    };
    // An unknown identifier resolves to needsArgument with an empty usage line, so a stale match
    // does not come out as ready.
    for (const Case& c : cases)
        EXPECT_EQ(builtins().resolve(c.match, c.hasSelection), c.expected) << c.match.commandID.rawValue.toStdString();
    EXPECT_EQ(builtins().descriptor(u"no.such"_s), std::nullopt);

    // Without aliases the usage line names the title.
    const CommandRegistry bare({{u"x.y"_s, u"Bare"_s, {}, {}, CommandArgument::none(), std::nullopt, false,
                                 DangerLevel::none}});
    // The command takes no argument and has no usage line of its own, so the line is put together
    // from "> " and a name.
    EXPECT_EQ(bare.resolve({u"x.y"_s, u"z"_s, 0}, false), R::unexpectedArgument(u"> Bare"_s));
}
