#include "core/compare/TextInterner.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

std::vector<int> numbersOf(TextInterner& interner, const QStringList& texts)
{
    return interner.numbers(std::size_t(texts.size()), [&](std::size_t i) -> QStringView { return texts[qsizetype(i)]; });
}

} // namespace

TEST(TextInternerTest, EqualTextsShareANumberCountedInTheOrderFirstSeen)
{
    // Texts that differ in a single unit at every place a hash step reads
    // (whole 16-byte steps, the overlapping tail loads, short texts), the
    // empty text, and a text that holds NUL units.
    QStringList texts{u""_s, u"a"_s, u"b"_s, u"ab"_s, u"ba"_s, u"abcd"_s, u"abce"_s, QString(3, QChar(0)),
                      QString(4, QChar(0))};
    const QString base = u"0123456789abcdefghijklmnopqrstuvwxyz"_s;
    for (int length = 1; length <= base.size(); ++length) {
        for (int at = 0; at < length; ++at) {
            QString text = base.left(length);
            text[at] = u'#';
            texts.append(text);
        }
        texts.append(base.left(length));
    }
    // The same texts again, as copies of their own.
    QStringList again;
    for (const QString& text : texts)
        again.append(QString(text.constData(), text.size()));

    TextInterner interner(4); // grows past what it expected
    const std::vector<int> first = numbersOf(interner, texts);
    ASSERT_EQ(first.size(), std::size_t(texts.size()));
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(first[std::size_t(i)], i) << texts[i].toStdString();
    EXPECT_EQ(numbersOf(interner, again), first);
    for (int i = 0; i < again.size(); ++i)
        EXPECT_EQ(interner.number(again[i]), i) << again[i].toStdString();
    EXPECT_EQ(interner.count(), std::size_t(texts.size()));
    EXPECT_EQ(interner.number(u"new"_s), texts.size());
}

TEST(TextInternerTest, ManyTextsWithRepeatsNumberAsOneByOne)
{
    // 50,000 texts drawn from 20,000: the list at once and one by one agree,
    // and a repeat gets the number of its first appearance.
    QStringList texts;
    for (int i = 0; i < 50000; ++i)
        texts.append(u"    value_%1 = compute(%2);"_s.arg((i * 7919) % 20000).arg(i % 7));
    TextInterner together(texts.size()), oneByOne;
    const std::vector<int> numbers = numbersOf(together, texts);
    QHash<QString, int> firstSeen;
    for (int i = 0; i < texts.size(); ++i) {
        const int expected = int(firstSeen.size());
        const int number = firstSeen.contains(texts[i]) ? firstSeen[texts[i]] : firstSeen.insert(texts[i], expected).value();
        ASSERT_EQ(numbers[std::size_t(i)], number) << i;
        ASSERT_EQ(oneByOne.number(texts[i]), number) << i;
    }
    EXPECT_EQ(together.count(), std::size_t(firstSeen.size()));
}
