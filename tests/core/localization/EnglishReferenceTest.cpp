// Every text literal the application and the core hand to the text lookup must
// be a key of the English reference, or a language pack cannot translate it.
// A small scanner reads the C++ sources, finds the calls that reach the lookup
// (the table below) and takes the string literals of the argument that holds
// the key: adjacent literals join, a ternary gives one key per branch. Keys
// that reach the lookup through a variable (a table of titles, a helper that
// returns a key) are not seen here.

#include "core/localization/StringsFile.h"

#include "QtPrinters.h"

#include <QDirIterator>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// A call that ends in the lookup: its name (with its qualifier when it has
// one), which argument holds the key and, for a helper local to one file, the
// file (relative to the source root).
struct LookupCall {
    QString name;
    // Counted from zero, so 1 is the second argument.
    int argument = 0;
    QString file; // empty: any file
};

const QList<LookupCall>& lookupCalls()
{
    // A name without a qualifier matches whatever stands before it, so helpers with common names
    // such as "add" need a file, or unrelated calls would be read as lookups. The same name may
    // appear again for another file with a different argument, as "add" does.
    static const QList<LookupCall> calls{
        {u"localized"_s, 0, {}},
        {u"localizedFormat"_s, 0, {}},
        {u"Localizer::lookup"_s, 0, {}},
        {u"cardButton"_s, 0, {}},
        {u"localizedLabel"_s, 0, {}},
        {u"NavigationButton"_s, 1, {}},
        {u"statusText"_s, 0, u"app/window/PaneStatusBar.cpp"_s},
        {u"statusFormat"_s, 0, u"app/window/PaneStatusBar.cpp"_s},
        {u"add"_s, 0, u"app/shell/AppMenuBar.cpp"_s},
        {u"add"_s, 1, u"app/explorer/RuduzovaModelMenu.cpp"_s},
        {u"section"_s, 0, u"app/network/NetworkView.cpp"_s},
        {u"addRow"_s, 1, u"app/fileops/TransferConfirmDialog.cpp"_s},
        {u"tool"_s, 2, u"app/window/CommandBar.cpp"_s},
        {u"entry"_s, 0, u"app/window/CommandBar.cpp"_s},
        {u"add"_s, 0, u"app/commander/CommanderPanel.cpp"_s},
    };
    return calls;
}

// Numbers, comments and character literals leave no token. A Text token holds the value after
// unescaping, so its text may equal that of a mark such as "("; code that looks for a mark has to
// check the kind too.
struct Token {
    enum class Kind { Word, Text, Mark };
    Kind kind = Kind::Mark;
    QString text; // a word, a literal's value or one punctuation character
    int line = 0;
};

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// The body of a non-raw literal as the compiler reads it. Narrow literals are
// UTF-8 text, as every source file is, so code points map one to one.
QString unescapeLiteral(QStringView body)
{
    QString out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        // A backslash at the very end has nothing to escape and is copied as it is.
        if (c != u'\\' || i + 1 == body.size()) {
            out += c;
            continue;
        }
        const QChar e = body[++i];
        const auto hex = [&](qsizetype maxDigits) {
            char32_t value = 0;
            qsizetype n = 0;
            bool digit = true;
            while (n < maxDigits && i + 1 < body.size()) {
                const uint d = body.mid(i + 1, 1).toUInt(&digit, 16);
                if (!digit)
                    break;
                value = value * 16 + d;
                ++i;
                ++n;
            }
            return value;
        };
        switch (e.unicode()) {
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case 'a': out += u'\a'; break;
        case 'b': out += u'\b'; break;
        case 'f': out += u'\f'; break;
        case 'v': out += u'\v'; break;
        case 'u': out += QString::fromUcs4(std::array{hex(4)}.data(), 1); break;
        case 'U': out += QString::fromUcs4(std::array{hex(8)}.data(), 1); break;
        case 'x': out += QString::fromUcs4(std::array{hex(8)}.data(), 1); break;
        default:
            if (e >= u'0' && e <= u'7') {
                // The first octal digit is already in e, so at most two more follow: \101 gives 1,
                // then 8, then 65, the letter A.
                char32_t value = e.unicode() - '0';
                for (int n = 1; n < 3 && i + 1 < body.size() && body[i + 1] >= u'0' && body[i + 1] <= u'7'; ++n)
                    value = value * 8 + (body[++i].unicode() - '0');
                out += QString::fromUcs4(&value, 1);
            } else {
                out += e; // \" \\ \' \?
            }
        }
    }
    return out;
}

// Words, string literals and single punctuation marks; comments, character
// literals and numbers (with their ' separators) are skipped.
QList<Token> tokenize(const QString& source)
{
    QList<Token> tokens;
    int line = 1;
    const qsizetype size = source.size();
    qsizetype i = 0;
    // Moves i forward while counting the newlines passed. Anything that can span lines, such as
    // block comments and raw strings, must be skipped through this, or the later line numbers
    // would be too low.
    const auto advanceTo = [&](qsizetype end) {
        for (; i < end && i < size; ++i)
            if (source[i] == u'\n')
                ++line;
    };
    // Expects i on the opening quote and leaves it after the closing one. A backslash takes the
    // next character with it, so '\'' does not end at its escaped quote.
    const auto skipCharacter = [&] {
        ++i;
        while (i < size && source[i] != u'\'')
            i += source[i] == u'\\' ? 2 : 1;
        ++i;
    };
    while (i < size) {
        const QChar c = source[i];
        if (c.isSpace()) {
            advanceTo(i + 1);
        } else if (source.mid(i, 2) == u"//") {
            // Stops on the newline itself, which the whitespace branch then consumes and counts.
            const qsizetype end = source.indexOf(u'\n', i);
            advanceTo(end < 0 ? size : end);
        } else if (source.mid(i, 2) == u"/*") {
            const qsizetype end = source.indexOf(u"*/", i + 2);
            advanceTo(end < 0 ? size : end + 2);
        } else if (c.isDigit()) {
            // Digits are tested before words because isWordChar accepts them too. Taking
            // separators along keeps the quote in 2'000'001 from being read as the start of a
            // character literal.
            while (i < size && (isWordChar(source[i]) || source[i] == u'\'' || source[i] == u'.'))
                ++i;
        } else if (isWordChar(c) || c == u'"') {
            // The word is empty when c is the quote of a literal without a prefix, which is why an
            // empty word counts as a prefix below.
            qsizetype end = i;
            while (end < size && isWordChar(source[end]))
                ++end;
            const QString word = source.mid(i, end - i);
            const bool prefix = word.isEmpty() || QStringList{u"u"_s, u"u8"_s, u"U"_s, u"L"_s, u"R"_s, u"uR"_s,
                                                               u"u8R"_s, u"UR"_s, u"LR"_s}.contains(word);
            if (end < size && source[end] == u'"' && prefix) {
                // Kept because advanceTo moves the line on when a literal contains newlines; the
                // token reports where it begins.
                const int startLine = line;
                QString value;
                if (word.endsWith(u'R')) {
                    // The closing mark is built from the delimiter between the quote and the
                    // parenthesis: for R"__( it is )__" and a plain )" inside the text does not
                    // end it. The body is taken without unescaping.
                    const qsizetype open = source.indexOf(u'(', end);
                    const QString close = u')' + source.mid(end + 1, open - end - 1) + u'"';
                    const qsizetype stop = source.indexOf(close, open);
                    value = source.mid(open + 1, stop - open - 1);
                    advanceTo(stop + close.size());
                } else {
                    qsizetype stop = end + 1;
                    while (stop < size && source[stop] != u'"')
                        stop += source[stop] == u'\\' ? 2 : 1;
                    value = unescapeLiteral(QStringView(source).mid(end + 1, stop - end - 1));
                    advanceTo(stop + 1);
                }
                // Left in place, the suffix would become a word token between two adjacent
                // literals and keep them from being joined into one key.
                while (i < size && isWordChar(source[i])) // a suffix such as _s
                    ++i;
                tokens.append({Token::Kind::Text, value, startLine});
            } else if (end < size && source[end] == u'\'' && prefix) {
                // A prefixed character literal such as u'"' is skipped from its quote on, so that
                // the quote inside it cannot open a string.
                i = end;
                skipCharacter();
            } else {
                tokens.append({Token::Kind::Word, word, line});
                i = end;
            }
        } else if (c == u'\'') {
            skipCharacter();
        } else {
            // Marks are stored one character at a time, so "::" arrives as two ":" tokens, which
            // is what the match on qualified names expects.
            tokens.append({Token::Kind::Mark, QString(c), line});
            ++i;
        }
    }
    return tokens;
}

struct FoundText {
    QString text;
    int line = 0;
    bool operator==(const FoundText&) const = default;
};

// GoogleTest finds this through the argument's namespace, so it must stay in the same one as
// FoundText.
void PrintTo(const FoundText& found, std::ostream* os)
{
    *os << found.line << ": \"" << found.text.toStdString() << '"';
}

// The keys that `source` (the file at `path`, relative to the source root)
// hands to the lookup calls.
QList<FoundText> lookedUpTexts(const QString& path, const QString& source)
{
    const QList<Token> tokens = tokenize(source);
    QList<FoundText> found;
    for (qsizetype t = 0; t + 1 < tokens.size(); ++t) {
        // A candidate is a word directly followed by an opening parenthesis. The scan goes on
        // inside its arguments afterwards, so a lookup nested in another call is found in its own
        // right.
        if (tokens[t].kind != Token::Kind::Word || tokens[t + 1].text != u"(" || tokens[t + 1].kind != Token::Kind::Mark)
            continue;
        // Compares the name from its last part backwards, stepping three tokens for each
        // qualifier. For Localizer::lookup it needs "lookup" at t, two colons before it and
        // "Localizer" at t - 3, so table.lookup( does not match. The test for k < 3 keeps those
        // steps inside the list.
        const auto named = [&](const QString& name) {
            const QStringList parts = name.split(u"::"_s);
            qsizetype k = t;
            for (qsizetype p = parts.size() - 1; p >= 0; --p, k -= 3) {
                if (k < 0 || tokens[k].kind != Token::Kind::Word || tokens[k].text != parts[p])
                    return false;
                if (p > 0 && (k < 3 || tokens[k - 1].text != u":" || tokens[k - 2].text != u":"))
                    return false;
            }
            return true;
        };
        int argument = -1;
        for (const LookupCall& call : lookupCalls())
            if (named(call.name) && (call.file.isEmpty() || call.file == path))
                argument = call.argument;
        if (argument < 0)
            continue;
        // The scan starts behind the opening parenthesis, so depth 0 is the level of the call's
        // own arguments and a closing bracket met there ends the call. Commas count only at that
        // level: in localizedFormat(key, {n, x}) the one between the braces does not start a third
        // argument.
        int depth = 0;
        int index = 0;
        bool joining = false;
        for (qsizetype k = t + 2; k < tokens.size(); ++k) {
            const Token& token = tokens[k];
            if (token.kind == Token::Kind::Mark) {
                if (token.text == u"(" || token.text == u"[" || token.text == u"{") {
                    ++depth;
                } else if (token.text == u")" || token.text == u"]" || token.text == u"}") {
                    if (depth-- == 0)
                        break;
                } else if (token.text == u"," && depth == 0) {
                    ++index;
                }
            }
            // In flag ? u"Pause"_s : QStringLiteral("Res" "ume") the colon and the macro's name
            // end the joining after "Pause", so "Res" opens a new key and "ume" extends it to
            // "Resume". Since joining starts out false for each call, a literal is never added to
            // an earlier call's key. A joined key keeps the line of its first literal.
            if (index == argument && token.kind == Token::Kind::Text) {
                if (joining)
                    found.last().text += token.text;
                else
                    found.append({token.text, token.line});
                joining = true;
            } else if (!(token.kind == Token::Kind::Mark && (token.text == u"(" || token.text == u")"))) {
                joining = false; // literals join across nothing but a QStringLiteral's parentheses
            }
        }
    }
    return found;
}

// Gives an empty set when the file cannot be opened or decoded. The caller has to check for that,
// or every text would be reported as missing.
QSet<QString> englishKeys()
{
    QFile file(QStringLiteral(VOREL_SOURCE_DIR "/app/localization/translations/en/Localizable.strings"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> keys;
    for (const auto& [key, value] : StringsFile::entries(StringsFile::decode(file.readAll()).value_or(QString())))
        keys.insert(key);
    return keys;
}

} // namespace

TEST(EnglishReference, ScannerReadsKeysAsTheCompilerDoes)
{
    const QString source = uR"__(
// localized(u"in a comment"_s);
/* localizedFormat(u"in a block comment"_s, {}); */
const int big = 2'000'001; const char q = '"';
QString a = localized(u"Say \"hi\" \\ now\nthen"_s);
QString b = localizedFormat(u"Upload %ld items to \u201C%@\u201D"_s, {n, u"argument"_s});
QString c = localized(flag ? u"Pause"_s : QStringLiteral("Res" "ume"));
QString d = Localizer::lookup(QStringLiteral(
    "Two lines, "
    "one key"));
auto e = cardButton(u"Dismiss"_s, [] { log(u"not a key"_s); });
auto f = other(u"not looked up"_s) + table.lookup(u"nor this"_s);
auto g = tool(u"symbol"_s, kind, u"Cut"_s);
auto h = new NavigationButton(u"arrow.left"_s, u"Back"_s, this);
QString i = localized(R"(raw \n text)");
)__"_s;
    const QList<FoundText> expected{
        {u"Say \"hi\" \\ now\nthen"_s, 5},
        {u"Upload %ld items to \u201C%@\u201D"_s, 6},
        {u"Pause"_s, 7},
        {u"Resume"_s, 7},
        {u"Two lines, one key"_s, 9},
        {u"Dismiss"_s, 11},
        {u"Back"_s, 14},
        {u"raw \\n text"_s, 15},
    };
    EXPECT_EQ(lookedUpTexts(u"app/some/File.cpp"_s, source), expected);
    // A helper local to one file counts only in that file.
    EXPECT_EQ(lookedUpTexts(u"app/window/CommandBar.cpp"_s, u"auto g = tool(u\"symbol\"_s, kind, u\"Cut\"_s);"_s),
              (QList<FoundText>{{u"Cut"_s, 1}}));
}

TEST(EnglishReference, ListsEveryLookedUpText)
{
    const QSet<QString> keys = englishKeys();
    ASSERT_FALSE(keys.isEmpty());
    const QString root = QStringLiteral(VOREL_SOURCE_DIR);
    QStringList missing;
    qsizetype scanned = 0;
    for (const QString& folder : {u"app"_s, u"core"_s}) {
        QDirIterator files(root + u'/' + folder, {u"*.cpp"_s, u"*.h"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            // Drops the root and the slash after it, leaving paths such as
            // app/window/CommandBar.cpp, the form the table's file entries are compared with.
            const QString relative = path.mid(root.size() + 1);
            for (const FoundText& found : lookedUpTexts(relative, QString::fromUtf8(file.readAll()))) {
                // Counts every use, so a text looked up in two places counts twice.
                ++scanned;
                if (!keys.contains(found.text))
                    missing.append(relative + u':' + QString::number(found.line) + u": \""_s
                                   + StringsFile::escape(found.text) + u'"');
            }
        }
    }
    // Guards against an empty success: if the scanner stopped recognising calls or the folders
    // held no sources, nothing would be missing and the check below would pass.
    EXPECT_GT(scanned, 100);
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " texts are missing from the English reference:\n"
                                   << missing.join(u'\n').toStdString();
}
