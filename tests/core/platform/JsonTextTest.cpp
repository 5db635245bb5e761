/*
 * Checks that U+FEFF inside JSON strings survives writing and reading, while a single mark ahead
 * of the document is dropped. One test goes round through the writer and the reader of JsonText;
 * the other feeds the reader raw bytes, among them texts that must go on failing to parse.
 */
#include "core/platform/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One UTF-16 unit here; in UTF-8 it is the three bytes EF BB BF, which the raw cases below spell
// out.
const QString mark(QChar(0xFEFF));

// Every string, as a key and as a value, reads back exactly as written; the
// ones that open with U+FEFF are those Qt's own reader would shorten.
TEST(JsonTextTest, StringsReadBackAsWritten)
{
    const QStringList strings = {
        u""_s, u"plain"_s, mark, mark + mark, mark + u"x"_s, u"x"_s + mark, u"x"_s + mark + u"y"_s,
        u"\\"_s + mark, u"/path/"_s + mark + u"name"_s, u"日本語"_s + mark, u"\u0001\n\""_s,
    };
    for (const QString& text : strings) {
        const QByteArray literal = JsonText::quoted(text);
        // quoted returns the literal with its quotation marks, so the brackets alone make it a
        // whole document.
        EXPECT_EQ(JsonText::parse("[" + literal + "]").array(), QJsonArray{text}) << literal.toStdString();
        for (const auto format : {QJsonDocument::Compact, QJsonDocument::Indented}) {
            const QJsonDocument written(QJsonObject{{text, text}, {u"list"_s, QJsonArray{text}}});
            QJsonParseError error{};
            const QJsonDocument read = JsonText::parse(JsonText::serialize(written, format), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
            // The mark is invisible when printed, so the message gives the length as well.
            EXPECT_EQ(read, written) << "string of " << text.size() << " characters: " << text.toStdString();
        }
    }
}

TEST(JsonTextTest, RawMarksInsideTheTextAreKept)
{
    struct Case {
        const char* name;
        QByteArray text;
        std::optional<QString> value; // absent: the text does not parse
    };
    // Where two backslashes precede the mark they form a finished escape, and the mark is plain
    // content. A single backslash makes the mark itself the escaped character, which JSON doesn't
    // allow, so keeping marks must not turn that text into a valid one.
    const QList<Case> cases = {
        {"one opening mark", "{\"a\":\"\xEF\xBB\xBFx\"}", mark + u"x"_s},
        {"two opening marks", "{\"a\":\"\xEF\xBB\xBF\xEF\xBB\xBF\"}", mark + mark},
        {"escaped mark", "{\"a\":\"\\ufeff\"}", mark},
        {"mark before the document", "\xEF\xBB\xBF{\"a\":\"x\"}", u"x"_s},
        {"mark before the document and in a value", "\xEF\xBB\xBF{\"a\":\"\xEF\xBB\xBF\"}", mark},
        {"escaped backslash before a mark", "{\"a\":\"\\\\\xEF\xBB\xBF\"}", u"\\"_s + mark},
        {"backslash escaping a mark stays invalid", "{\"a\":\"\\\xEF\xBB\xBF\"}", std::nullopt},
        {"mark between tokens stays invalid", "{\xEF\xBB\xBF\"a\":\"x\"}", std::nullopt},
    };
    for (const Case& c : cases) {
        QJsonParseError error{};
        const QJsonDocument read = JsonText::parse(c.text, &error);
        if (!c.value) {
            EXPECT_NE(error.error, QJsonParseError::NoError) << c.name;
            continue;
        }
        EXPECT_EQ(error.error, QJsonParseError::NoError) << c.name;
        EXPECT_EQ(read.object().value(u"a"_s).toString(), *c.value) << c.name;
    }
}

} // namespace
