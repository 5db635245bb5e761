#pragma once
// The safeguards of a terminal on a server: a warning colour per server
// (chosen, or derived from the host name; always red for "root"), and a
// question before a paste of several lines, whose every line runs as it
// arrives. Both settings live in the user defaults under the server's display
// name: "terminal.color.<server>" (a choice's raw value) and
// "terminal.pasteWithoutAsking.<server>" (true: never ask). Main thread only.

#include "app/platform/AlertPresenter.h"

#include "core/remote/SFTPServer.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace TerminalWarning {

enum class Choice { automatic, none, green, yellow, red };

// Every choice in menu order.
QList<Choice> allChoices();
QString toString(Choice choice);
std::optional<Choice> choiceFromString(const QString& raw);
QString title(Choice choice);

// The named colours a warning can take, each with a light and a dark value.
enum class NamedColor { blue, teal, purple, indigo, brown, green, yellow, red };
QColor namedColor(NamedColor name, bool dark);
// The value for the desktop's current appearance.
QColor namedColor(NamedColor name);

QString colorKey(const SFTPServer& server);
QString pasteKey(const SFTPServer& server);

// The stored choice; automatic when none or an unknown one is stored.
Choice choice(const SFTPServer& server);
// Stores the choice and posts the terminal-colour notification.
void setChoice(Choice choice, const SFTPServer& server);
// Red for the user "root" whatever the choice; none for `none`; automatic
// picks blue, teal, purple, indigo or brown by stableHash of the lower-cased host.
std::optional<QColor> color(const SFTPServer& server);
// Which named colour color() shows (nullopt: none).
std::optional<NamedColor> colorName(const SFTPServer& server);
// A 16-bit hash of the text's code points (h = h * 31 + c, mod 65536).
quint16 stableHash(const QString& text);

bool asksBeforePaste(const SFTPServer& server);
// The text's lines: split at LF, VT, FF, CR, CR LF, NEL, LS and PS, keeping
// empty lines.
QStringList pasteLines(const QString& text);
// Whether the text may go into the server's terminal; asks when it holds
// more than one line, unless told not to ask for this server.
bool confirmPaste(const QString& text, const SFTPServer& server);

// Shows the paste question; tests replace it.
AlertPresenter& presenter();

} // namespace TerminalWarning
