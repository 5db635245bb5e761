#include "core/remote/ShellQuote.h"
#include "core/remote/SSHTerminalCommand.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ShellQuote, SingleQuotesEveryText)
{
    const std::pair<QString, QString> cases[] = {
        {u"it's"_s, u"'it'\\''s'"_s},
        {u""_s, u"''"_s},
        {u"a\nb"_s, u"'a\nb'"_s},
        {u"$(touch M) `x` \"q\" \\"_s, u"'$(touch M) `x` \"q\" \\'"_s},
    };
    for (const auto& [text, quoted] : cases)
        EXPECT_EQ(ShellQuote::quoted(text), quoted);
}

TEST(SSHTerminalCommand, ArgumentList)
{
    const SFTPServer server{u"host1"_s, u"admin"_s, 2200, {}};
    const QString command = u"cd -- '/srv/it'\\''s here' || echo 'Vorel Ruduzova: could not open the folder'; "
                            "exec \"${SHELL:-/bin/sh}\" -l"_s;
    EXPECT_EQ(SSHTerminalCommand::remoteCommand(u"/srv/it's here"_s), command);
    EXPECT_EQ(SSHTerminalCommand::arguments(server, {}, u"/srv/it's here"_s),
              (QStringList{u"-t"_s, u"-p"_s, u"2200"_s, u"-o"_s, u"ServerAliveInterval=15"_s, u"--"_s,
                           u"admin@host1"_s, command}));
    EXPECT_EQ(SSHTerminalCommand::arguments(server, {u"-o"_s, u"ControlMaster=auto"_s}),
              (QStringList{u"-t"_s, u"-p"_s, u"2200"_s, u"-o"_s, u"ControlMaster=auto"_s, u"-o"_s,
                           u"ServerAliveInterval=15"_s, u"--"_s, u"admin@host1"_s}));
    // A locale travels as SendEnv and as the remote shell's environment,
    // quoted, with or without a folder.
    const QString locale = u"[ -n \"${LC_ALL}${LC_CTYPE}${LANG}\" ] || export LC_CTYPE='de_DE.UTF-8'\\''x'; "_s;
    EXPECT_EQ(SSHTerminalCommand::arguments(server, {}, {}, u"de_DE.UTF-8'x"_s),
              (QStringList{u"-t"_s, u"-p"_s, u"2200"_s, u"-o"_s, u"SendEnv=LANG"_s, u"-o"_s, u"SendEnv=LC_CTYPE"_s,
                           u"-o"_s, u"ServerAliveInterval=15"_s, u"--"_s, u"admin@host1"_s,
                           locale + u"exec \"${SHELL:-/bin/sh}\" -l"_s}));
    EXPECT_EQ(SSHTerminalCommand::arguments(server, {}, u"/srv/it's here"_s, u"de_DE.UTF-8'x"_s)->last(),
              locale + command);
    // A token reaches the shell as VOREL_TERMINAL_TOKEN, also without folder and locale.
    // It says first that the server's shell runs the command, in a folder
    // report with the token.
    EXPECT_EQ(SSHTerminalCommand::arguments(server, {}, {}, {}, u"0a1b"_s)->last(),
              u"export VOREL_TERMINAL_TOKEN='0a1b'; printf '\\033]7;%s#%s\\007' 'vorel-shell' \"$VOREL_TERMINAL_TOKEN\"; "
              "exec \"${SHELL:-/bin/sh}\" -l"_s);
    EXPECT_EQ(SSHTerminalCommand::arguments({u" host1\t"_s, {}, 22, {}}, {})->last(), u"host1"_s);
    EXPECT_EQ(SSHTerminalCommand::arguments({u"host1 "_s, u" admin"_s, 22, {}}, {})->last(), u"admin@host1"_s);
}

TEST(SSHTerminalCommand, RefusesServersSshWouldMisread)
{
    const SFTPServer refused[] = {
        {u"host1"_s, u"-oProxyCommand=touch M"_s, 22, {}},
        {u"-oProxyCommand=touch M"_s, {}, 22, {}},
        {u"-oProxyCommand=touch M"_s, u"admin"_s, 22, {}},
        {u"   "_s, {}, 22, {}},
        {u""_s, u"admin"_s, 22, {}},
        {u"host1"_s, u"ad min"_s, 22, {}},
        {u"host\n1"_s, {}, 22, {}},
    };
    for (const SFTPServer& server : refused)
        EXPECT_FALSE(SSHTerminalCommand::arguments(server, {}, u"/srv"_s)) << server.destination().toStdString();
}
