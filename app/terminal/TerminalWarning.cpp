/*
 * Decides which warning colour a server gets and whether a paste into its terminal needs the
 * user's consent. For the colour, root comes first, then the stored choice, then a value derived
 * from the host name; the result is a name that is turned into a shade for the light or dark
 * appearance. Both settings live in UserDefaults under keys made from the server's display name.
 * The paste question goes through a replaceable presenter.
 */
#include "TerminalWarning.h"

#include "app/localization/Localization.h"
#include "app/platform/Appearance.h"

#include "core/localization/TextFormat.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"

namespace {

// raw is the form kept in the settings: if it changed, a choice stored earlier would no longer be
// recognised and would read as automatic. The order of the table is the order of allChoices().
struct TerminalChoiceEntry {
    TerminalWarning::Choice choice;
    const char16_t* raw;
    const char* title;
};

const TerminalChoiceEntry terminalChoices[] = {
    {TerminalWarning::Choice::automatic, u"automatic", "Automatic"},
    {TerminalWarning::Choice::none, u"none", "None"},
    {TerminalWarning::Choice::green, u"green", "Green"},
    {TerminalWarning::Choice::yellow, u"yellow", "Yellow"},
    {TerminalWarning::Choice::red, u"red", "Red"},
};

// The colours leave the alpha byte at zero; QColor::fromRgb ignores it and makes them opaque.
struct TerminalNamedColorEntry {
    TerminalWarning::NamedColor name;
    QRgb light;
    QRgb dark;
};

const TerminalNamedColorEntry terminalNamedColors[] = {
    {TerminalWarning::NamedColor::blue, 0x1c71d8, 0x62a0ea},
    {TerminalWarning::NamedColor::teal, 0x0f8b8d, 0x40c4c4},
    {TerminalWarning::NamedColor::purple, 0x8e44ad, 0xc17ad9},
    {TerminalWarning::NamedColor::indigo, 0x4c4fc4, 0x8083f2},
    {TerminalWarning::NamedColor::brown, 0x8a5a2b, 0xb98b5e},
    {TerminalWarning::NamedColor::green, 0x26a269, 0x57e389},
    {TerminalWarning::NamedColor::yellow, 0xc68400, 0xf6d32d},
    {TerminalWarning::NamedColor::red, 0xd0312d, 0xf66151},
};

// Order and length decide which colour a host gets, so a change here recolours servers. Green,
// yellow and red are left out, so an automatic colour is not mistaken for a chosen one or for
// root's.
constexpr TerminalWarning::NamedColor terminalAutomaticColors[] = {
    TerminalWarning::NamedColor::blue, TerminalWarning::NamedColor::teal, TerminalWarning::NamedColor::purple,
    TerminalWarning::NamedColor::indigo, TerminalWarning::NamedColor::brown,
};

// The number of lines a paste question shows.
constexpr int terminalPastePreviewLines = 8;

bool terminalIsBlankLine(const QString& line)
{
    for (const QChar c : line)
        if (c != u' ' && c != u'\t')
            return false;
    return true;
}

} // namespace

namespace TerminalWarning {

QList<Choice> allChoices()
{
    QList<Choice> choices;
    for (const TerminalChoiceEntry& entry : terminalChoices)
        choices.append(entry.choice);
    return choices;
}

QString toString(Choice choice)
{
    for (const TerminalChoiceEntry& entry : terminalChoices)
        if (entry.choice == choice)
            return QString::fromUtf16(entry.raw);
    return {};
}

std::optional<Choice> choiceFromString(const QString& raw)
{
    for (const TerminalChoiceEntry& entry : terminalChoices)
        if (raw == QString::fromUtf16(entry.raw))
            return entry.choice;
    return std::nullopt;
}

QString title(Choice choice)
{
    switch (choice) {
    case Choice::automatic:
        return localized(QStringLiteral("Automatic"));
    case Choice::none:
        return localized(QStringLiteral("None"));
    case Choice::green:
        return localized(QStringLiteral("Green"));
    case Choice::yellow:
        return localized(QStringLiteral("Yellow"));
    case Choice::red:
        return localized(QStringLiteral("Red"));
    }
    return {};
}

QColor namedColor(NamedColor name, bool dark)
{
    for (const TerminalNamedColorEntry& entry : terminalNamedColors)
        if (entry.name == name)
            return QColor::fromRgb(dark ? entry.dark : entry.light);
    return {};
}

QColor namedColor(NamedColor name)
{
    // The appearance is read at each call, so a caller that keeps the colour has to ask again when
    // the appearance changes.
    return namedColor(name, Appearance::shared().isDark());
}

QString colorKey(const SFTPServer& server)
{
    return QStringLiteral("terminal.color.") + server.displayName();
}

QString pasteKey(const SFTPServer& server)
{
    return QStringLiteral("terminal.pasteWithoutAsking.") + server.displayName();
}

Choice choice(const SFTPServer& server)
{
    const std::optional<QString> stored = UserDefaults::standard().stringValue(colorKey(server));
    if (!stored)
        return Choice::automatic;
    // A stored text that matches no entry counts as automatic, the same as no stored value.
    return choiceFromString(*stored).value_or(Choice::automatic);
}

void setChoice(Choice choice, const SFTPServer& server)
{
    // Stored before the notification, so a listener that calls choice() reads the new value.
    UserDefaults::standard().setString(colorKey(server), toString(choice));
    AppNotifications::shared().postTerminalColorChanged();
}

quint16 stableHash(const QString& text)
{
    quint32 hash = 0;
    // "ab" gives 97, then 97 * 31 + 98 = 3105. Reducing at each step keeps the sum far below the
    // 32-bit limit. Unlike a seeded hash, the result is the same in every run, so a host keeps its
    // colour.
    for (const char32_t c : text.toUcs4())
        hash = (hash * 31 + quint32(c)) % 65536;
    return quint16(hash);
}

std::optional<NamedColor> colorName(const SFTPServer& server)
{
    // Tested before the stored choice, so root stays red even when the choice is none.
    if (server.user == u"root")
        return NamedColor::red;
    switch (choice(server)) {
    case Choice::none:
        return std::nullopt;
    case Choice::green:
        return NamedColor::green;
    case Choice::yellow:
        return NamedColor::yellow;
    case Choice::red:
        return NamedColor::red;
    case Choice::automatic:
        break;
    }
    // Lower case gives "Example.org" and "example.org" the same colour. A hash of 3105 modulo 5 is
    // 0, which is blue.
    return terminalAutomaticColors[stableHash(server.host.toLower()) % std::size(terminalAutomaticColors)];
}

std::optional<QColor> color(const SFTPServer& server)
{
    if (const std::optional<NamedColor> name = colorName(server))
        return namedColor(*name);
    return std::nullopt;
}

bool asksBeforePaste(const SFTPServer& server)
{
    // Both a missing value and a stored false lead to the question.
    return UserDefaults::standard().boolValue(pasteKey(server)) != true;
}

QStringList pasteLines(const QString& text)
{
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool lineBreak = c == u'\n' || c == 0x0B || c == 0x0C || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (!lineBreak) {
            current += text.at(i);
            continue;
        }
        // Skips the line feed of a CR LF pair, so "a\r\nb" makes two lines and not three.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        lines.append(current);
        current.clear();
    }
    // The rest is added even when empty: "ls\n" gives "ls" and "", and an empty text gives one
    // empty line.
    lines.append(current);
    return lines;
}

bool confirmPaste(const QString& text, const SFTPServer& server)
{
    const QStringList lines = pasteLines(text);
    // Two entries mean at least one line break, so "ls\n" asks, because the break would run it,
    // while "ls" passes.
    if (lines.size() < 2 || !asksBeforePaste(server))
        return true;
    // Only lines with content are counted: "a\n\nb" is announced as 2 lines. A paste of nothing
    // but breaks gives 0, which is raised to 1 below.
    qsizetype nonBlank = 0;
    for (const QString& line : lines)
        if (!terminalIsBlankLine(line))
            ++nonBlank;
    Alert alert;
    alert.critical = server.user == u"root";
    alert.message = localizedFormat(QStringLiteral("Paste %ld lines into %@?"),
                                    {qlonglong(std::max<qsizetype>(nonBlank, 1)), server.displayName()});
    QString preview = lines.mid(0, terminalPastePreviewLines).join(u'\n');
    if (lines.size() > terminalPastePreviewLines)
        preview += QStringLiteral("\n…");
    alert.informativeText = localized(QStringLiteral("Each line runs on the server as soon as it arrives.")) + QStringLiteral("\n\n") + preview;
    alert.buttons = {localized(QStringLiteral("Paste")), localized(QStringLiteral("Cancel"))};
    alert.suppressionTitle = localized(QStringLiteral("Do not ask again for this server"));
    bool suppressed = false;
    // Captures a local variable by reference, so the presenter has to return only after the user
    // has answered.
    alert.onSuppression = [&suppressed](bool checked) { suppressed = checked; };
    // 0 is the index of Paste. After any other answer a ticked box is not stored, so the next
    // paste asks again.
    if (presenter()(alert) != 0)
        return false;
    if (suppressed)
        UserDefaults::standard().setBool(pasteKey(server), true);
    return true;
}

AlertPresenter& presenter()
{
    // Returned by reference, so a caller can assign another presenter, which later questions then
    // use.
    static AlertPresenter installed = presentAlertModally;
    return installed;
}

} // namespace TerminalWarning
