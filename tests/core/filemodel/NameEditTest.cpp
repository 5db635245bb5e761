/*
 * Checks the two directions of editing a file name whose bytes may not be valid UTF-8: the text
 * shown in the field, and the name made from the edited text. Raw bytes are decoded to the
 * program's path form, passed through NameEdit and, for edits, encoded back to bytes for
 * comparison. An edit whose bytes cannot be determined gives no result.
 */
#include "core/filemodel/NameEdit.h"

#include "core/platform/FileOps.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A field shows what the lists show: one U+FFFD for each byte that is not UTF-8.
TEST(NameEditTest, aFieldShowsWhatTheListShows)
{
    // Besides valid names, the samples cover a lone byte, a cut-off sequence, an overlong form, an
    // encoded surrogate and a genuine U+FFFD. The literal is split before "b" because b is a hex
    // digit and would otherwise be read as part of the escape.
    for (const QByteArray& bytes : {QByteArray("report.txt"), QByteArray("caf\xc3\xa9.txt"), QByteArray("caf\xe9.txt"),
                                    QByteArray("a\xe2\x82" "b"), QByteArray("\xc0\xaf"), QByteArray("\xed\xa0\x80x"),
                                    QByteArray("\xf0\x9f\x98\x80\xff"), QByteArray("real \xef\xbf\xbd")}) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_EQ(NameEdit::shown(FileOps::decodePath(bytes)), QFile::decodeName(bytes));
    }
}

// What the user left keeps its bytes; what cannot be told exactly is refused.
TEST(NameEditTest, untouchedBytesStayAndAmbiguousEditsAreRefused)
{
    struct Case {
        const char* what;
        QByteArray name;
        QString edited;
        std::optional<QByteArray> result;
    };
    const QString bad = QString(QChar::ReplacementCharacter);
    // With a, E9, E8, b the field shows two equal marks, and deleting one leaves no way to tell
    // which byte stays, so the edit is refused. With E9 twice, either choice gives the same bytes
    // and the edit is accepted. A typed U+FFFD is likewise refused beside an odd byte but taken
    // literally in a valid name.
    const Case cases[] = {
        {"UTF-8 name taken as typed", "report.txt", u"summary.txt"_s, QByteArray("summary.txt")},
        {"unchanged", "caf\xe9.txt", u"caf"_s + bad + u".txt"_s, QByteArray("caf\xe9.txt")},
        {"typed at the end", "caf\xe9.txt", u"caf"_s + bad + u".txt2"_s, QByteArray("caf\xe9.txt2")},
        {"typed at the front", "caf\xe9.txt", u"my caf"_s + bad + u".txt"_s, QByteArray("my caf\xe9.txt")},
        {"the stem replaced, the byte kept", "x\xe9y.txt", u"new"_s + bad + u"y.txt"_s, QByteArray("new\xe9y.txt")},
        {"the odd byte replaced by a letter", "caf\xe9.txt", u"café.txt"_s, QByteArray("caf\xc3\xa9.txt")},
        {"the odd byte deleted", "caf\xe9.txt", u"caf.txt"_s, QByteArray("caf.txt")},
        {"everything replaced", "\xff\xfe", u"clean"_s, QByteArray("clean")},
        {"an emoji beside an odd byte", "\xf0\x9f\x98\x80\xff.txt", u"😀"_s + bad + u"!.txt"_s,
         QByteArray("\xf0\x9f\x98\x80\xff!.txt")},
        {"one of two different odd bytes shown alike deleted", "a\xe9\xe8" "b", u"a"_s + bad + u"b"_s, std::nullopt},
        {"one of two equal odd bytes deleted", "a\xe9\xe9" "b", u"a"_s + bad + u"b"_s, QByteArray("a\xe9" "b")},
        {"a typed U+FFFD where odd bytes show as one", "caf\xe9.txt", u"caf"_s + bad + bad + u".txt"_s, std::nullopt},
        {"a U+FFFD in a name that is all UTF-8", "x.txt", u"x"_s + bad + u".txt"_s, QByteArray("x\xef\xbf\xbd.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QString> result = NameEdit::apply(FileOps::decodePath(c.name), c.edited);
        // Stops the case on a mismatch, so both optionals hold a value when they are read below.
        ASSERT_EQ(result.has_value(), c.result.has_value());
        if (result) {
            EXPECT_EQ(FileOps::encodePath(*result).toHex(), c.result->toHex());
        }
    }
}

} // namespace
