/*
 * Checks the stored JSON form of a SavedSearch: what is written, what is accepted on reading and
 * what makes reading fail. The tests start from the same sample and alter copies of its JSON one
 * key at a time, so a failure points to a single key.
 */
#include "tests/support/QtPrinters.h"

#include "core/search/SavedSearch.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The blanks around the query are deliberate test data: a round trip that trimmed them would no
// longer compare equal.
SavedSearch sample()
{
    SearchFilter filter;
    filter.kind = SearchFilter::Kind::files;
    filter.extensions = {u"pdf"_s};
    filter.minimumBytes = 1024;
    filter.tag = u"Red"_s;
    return SavedSearch{QUuid(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s), u"Invoices"_s, u" invoice "_s, u"home"_s,
                       u"/home/me/Documents"_s, filter};
}

} // namespace

TEST(SavedSearchTest, RoundTripsThroughItsJsonForm)
{
    const QJsonObject json = sample().toJson();
    // QJsonObject returns its keys sorted, so this list is alphabetical.
    EXPECT_EQ(json.keys(), (QStringList{u"filter"_s, u"folder"_s, u"id"_s, u"name"_s, u"place"_s, u"query"_s}));
    // The id is written in upper case without braces, although the sample was built from
    // lower-case text.
    EXPECT_EQ(json.value(u"id"_s).toString(), u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s);
    EXPECT_EQ(json.value(u"filter"_s).toObject(), sample().filter.toJson());
    EXPECT_EQ(SavedSearch::fromJson(json), sample());

    // Read as stored: a lower-case id, any place text, extra keys ignored.
    QJsonObject stored = json;
    stored[u"id"_s] = u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s;
    stored[u"place"_s] = u"somewhere"_s;
    stored[u"color"_s] = 3;
    SavedSearch expected = sample();
    expected.place = u"somewhere"_s;
    EXPECT_EQ(SavedSearch::fromJson(stored), expected);
}

TEST(SavedSearchTest, EveryKeyIsRequiredWithItsType)
{
    const QJsonObject json = sample().toJson();
    for (const QString& key : json.keys()) {
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_FALSE(SavedSearch::fromJson(missing).has_value()) << "without " << key.toStdString();
        QJsonObject mistyped = json;
        // A number is the wrong type for all six keys: five hold text and "filter" holds an
        // object.
        mistyped[key] = 7;
        EXPECT_FALSE(SavedSearch::fromJson(mistyped).has_value()) << "mistyped " << key.toStdString();
    }
    QJsonObject badId = json;
    badId[u"id"_s] = u"not-a-uuid"_s;
    EXPECT_FALSE(SavedSearch::fromJson(badId).has_value());
    QJsonObject badFilter = json;
    // A filter with only a kind lacks its other required keys, and that failure must fail the
    // whole saved search.
    badFilter[u"filter"_s] = QJsonObject{{u"kind"_s, u"any"_s}};
    EXPECT_FALSE(SavedSearch::fromJson(badFilter).has_value());
    EXPECT_FALSE(SavedSearch::fromJson(QJsonArray{json}).has_value());
}
