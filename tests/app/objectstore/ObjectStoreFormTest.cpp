// The object-store connection form, the saved connections in the defaults
// and the keyring layer (with the keyring as a table in memory).
#include "app/objectstore/ObjectStoreForm.h"
#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/objectstore/ObjectStoreRecents.h"

#include "core/platform/UserDefaults.h"
#include "tests/support/TestHome.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Provider = ObjectStoreConfig::Provider;

// The least a custom connection needs besides its default region; the tests then change single
// fields to see their effect.
ObjectStoreForm customForm(const QString& endpoint)
{
    ObjectStoreForm form;
    form.provider = Provider::Custom;
    form.endpoint = endpoint;
    form.bucket = u"b"_s;
    form.accessKeyID = u"k"_s;
    return form;
}

TEST(ObjectStoreForm, MakesTheConfigurationFromTrimmedFields)
{
    struct Case {
        const char* what;
        QString endpoint;
        QString prefix;
        QString expectedEndpoint; // empty: refused with "endpoint"
        QString expectedPrefix;
    };
    const QList<Case> cases{
        {"no scheme, trailing slashes", u"  minio.example:9000// "_s, u""_s, u"https://minio.example:9000"_s, u""_s},
        {"explicit scheme kept", u"http://127.0.0.1:9000/"_s, u""_s, u"http://127.0.0.1:9000"_s, u""_s},
        {"prefix with slashes and blanks", u"h.example"_s, u"  /photos/2024 "_s, u"https://h.example"_s,
         u"photos/2024/"_s},
        {"lone slash", u"h.example"_s, u"/"_s, u"https://h.example"_s, u""_s},
        {"empty endpoint", u""_s, u""_s, u""_s, u""_s},
        {"blank endpoint", u"   "_s, u""_s, u""_s, u""_s},
        {"no host", u"https://"_s, u""_s, u""_s, u""_s},
    };
    for (const Case& c : cases) {
        ObjectStoreForm form = customForm(c.endpoint);
        form.startPrefix = c.prefix;
        // Blanks and a line break surround the bucket in all rows, so its trimming is checked
        // along with each accepted endpoint.
        form.bucket = u" b \n"_s;
        form.secret = u"never in the result"_s;
        const auto config = form.makeConfig();
        if (c.expectedEndpoint.isEmpty()) {
            ASSERT_FALSE(config) << c.what;
            EXPECT_EQ(config.error(), ObjectStoreError::invalidConfiguration(u"endpoint"_s)) << c.what;
            continue;
        }
        ASSERT_TRUE(config) << c.what;
        EXPECT_EQ(config->endpoint.toString(), c.expectedEndpoint) << c.what;
        EXPECT_EQ(config->startPrefix, c.expectedPrefix) << c.what;
        EXPECT_EQ(config->bucket, u"b"_s) << c.what;
        EXPECT_EQ(config->provider, Provider::Custom) << c.what;
    }
}

TEST(ObjectStoreForm, BuildsEachProviderAndFillsBack)
{
    // The provider is left at its default, which must be AwsS3. The endpoint isn't typed for this
    // provider but made from the trimmed region: " eu-west-1 " gives s3.eu-west-1.amazonaws.com.
    ObjectStoreForm s3;
    s3.region = u" eu-west-1 "_s;
    s3.bucket = u"pics"_s;
    s3.accessKeyID = u"AK"_s;
    const auto aws = s3.makeConfig();
    ASSERT_TRUE(aws);
    EXPECT_EQ(aws->provider, Provider::AwsS3);
    EXPECT_EQ(aws->region, u"eu-west-1"_s);
    EXPECT_EQ(aws->endpoint.host(), u"s3.eu-west-1.amazonaws.com"_s);

    ObjectStoreForm r2;
    r2.provider = Provider::CloudflareR2;
    r2.accountID = u" abc123 "_s;
    r2.bucket = u"pics"_s;
    r2.accessKeyID = u"AK"_s;
    const auto cloud = r2.makeConfig();
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->endpoint.host(), u"abc123"_s + ObjectStoreConfig::r2HostSuffix);

    // Filling from the R2 configuration brings the account back; a form
    // filled from one whose host lacks the suffix keeps the field as it was.
    ObjectStoreForm filled;
    // These values are set so that fill has something to overwrite. The secret isn't part of a
    // configuration and must be emptied, remember goes back to true, and the endpoint stays empty
    // because R2 derives it from the account.
    filled.accountID = u"typed"_s;
    filled.secret = u"s"_s;
    filled.remember = false;
    filled.fill(*cloud);
    EXPECT_EQ(filled.accountID, u"abc123"_s);
    EXPECT_EQ(filled.endpoint, QString());
    EXPECT_EQ(filled.secret, QString());
    EXPECT_TRUE(filled.remember);

    // Still an R2 configuration, but no account can be read from its host, so fill must leave
    // "typed" in place instead of clearing it.
    ObjectStoreConfig odd = *cloud;
    odd.endpoint = QUrl(u"https://elsewhere.example"_s);
    filled.accountID = u"typed"_s;
    filled.fill(odd);
    EXPECT_EQ(filled.accountID, u"typed"_s);

    const auto custom = customForm(u"minio.example"_s).makeConfig();
    ASSERT_TRUE(custom);
    filled.fill(*custom);
    EXPECT_EQ(filled.endpoint, u"https://minio.example"_s);
    EXPECT_EQ(filled.provider, Provider::Custom);
}

// Makes configurations that differ in bucket and start prefix alone. The bucket is part of the
// identity and the prefix isn't, so two calls with the same bucket mean the same connection.
ObjectStoreConfig saved(const QString& bucket, const QString& prefix = {})
{
    return ObjectStoreConfig::custom(QUrl(u"https://h.example"_s), u"us-east-1"_s, bucket, u"AK"_s, prefix);
}

TEST(ObjectStoreRecents, KeepsOneEntryPerIdentityNewestFirstAtMostFifty)
{
    QList<ObjectStoreConfig> list;
    // Adds b0 to b50, each at the front. The fifty-first pushes out b0, which leaves b50 first and
    // b1 last.
    for (int i = 0; i < 51; ++i)
        list = ObjectStoreRecents::remembering(saved(u"b"_s + QString::number(i)), list);
    ASSERT_EQ(list.size(), 50);
    EXPECT_EQ(list.first().bucket, u"b50"_s);
    EXPECT_EQ(list.last().bucket, u"b1"_s) << "the oldest was pushed out";

    // Only the start prefix differs: the entry is replaced and moves first.
    list = ObjectStoreRecents::remembering(saved(u"b10"_s, u"deeper/"_s), list);
    EXPECT_EQ(list.size(), 50);
    EXPECT_EQ(list.first().startPrefix, u"deeper/"_s);
    // A duplicate would also keep the size at fifty, by pushing out b1, so the entries for b10 are
    // counted as well.
    EXPECT_EQ(std::ranges::count_if(list, [](const auto& c) { return c.bucket == u"b10"_s; }), 1);
    // Remembering and removing both return the new list and store it, so loading must give the
    // same entries in the same order.
    EXPECT_EQ(ObjectStoreRecents::load(), list);

    // The entry is stored with the prefix "deeper/" and removed by a configuration without one,
    // since matching goes by identity.
    list = ObjectStoreRecents::removing(saved(u"b10"_s), list);
    EXPECT_EQ(list.size(), 49);
    EXPECT_EQ(ObjectStoreRecents::load(), list);

    // A list stored with two entries of one identity reads as one, the
    // newer (first); the stored data stays as it is until the next save.
    const QList<ObjectStoreConfig> twice{saved(u"b"_s, u"new/"_s), saved(u"other"_s), saved(u"b"_s, u"old/"_s)};
    // Saving writes the list as given, with all three entries. Merging happens on loading, which
    // keeps the first of the two b entries and must not write its shorter result back.
    ObjectStoreRecents::save(twice);
    const QByteArray stored = UserDefaults::standard().dataValue(ObjectStoreRecents::defaultsKey).value_or(QByteArray());
    EXPECT_EQ(ObjectStoreRecents::load(), (QList<ObjectStoreConfig>{twice[0], twice[1]}));
    EXPECT_EQ(UserDefaults::standard().dataValue(ObjectStoreRecents::defaultsKey), stored);
}

TEST(ObjectStoreRecents, UnreadableDataGivesAnEmptyList)
{
    UserDefaults& defaults = UserDefaults::standard();
    // A real save supplies the stored form, so the damaged copy below differs from readable data
    // in just one value.
    ObjectStoreRecents::save({saved(u"b"_s)});
    ASSERT_EQ(ObjectStoreRecents::load().size(), 1);
    const QByteArray stored = defaults.dataValue(ObjectStoreRecents::defaultsKey).value_or(QByteArray());
    EXPECT_TRUE(stored.contains("\"accessKeyID\""));

    // Still well-formed JSON, but with a provider that doesn't exist. If the saved text didn't
    // contain "custom", the replacement would change nothing, the entry would load and the test
    // would fail.
    QByteArray oneBad = stored;
    oneBad.replace("\"custom\"", "\"ftp\"");
    for (const QByteArray& data : {QByteArray("not json"), QByteArray("{}"), oneBad}) {
        defaults.setData(ObjectStoreRecents::defaultsKey, data);
        EXPECT_TRUE(ObjectStoreRecents::load().isEmpty()) << data.toStdString();
    }
}

TEST(ObjectStoreKeychain, KeepsTheSecretUnderTheIdentity)
{
    QHash<QString, QString> keyring;
    // A reference to the process-wide backend. The functions set here capture the local table by
    // reference, so they must be taken out again before the test returns.
    ObjectStoreKeychain::Backend& backend = ObjectStoreKeychain::backend();
    backend.read = [&](const QString& account, QObject*, const auto& answer) {
        // A missing account answers with no value rather than an empty string, so callers can tell
        // "nothing saved" from a saved secret.
        answer(keyring.contains(account) ? std::optional<QString>(keyring.value(account)) : std::nullopt);
    };
    backend.write = [&](const QString& account, const QString& secret, QObject*, const auto& done) {
        keyring.insert(account, secret);
        done(true);
    };
    backend.remove = [&](const QString& account, QObject*, const auto& done) {
        keyring.remove(account);
        done(true);
    };

    QObject receiver;
    // Returns the answer of a callback as a plain value, which works because the table answers
    // before the call returns. The starting text "no answer" would show up if the callback never
    // ran, where an empty optional would look like a missing secret.
    const auto secretOf = [&receiver](const ObjectStoreConfig& config) {
        std::optional<QString> secret = u"no answer"_s;
        ObjectStoreKeychain::secret(config, &receiver, [&secret](const std::optional<QString>& answer) { secret = answer; });
        return secret;
    };
    const ObjectStoreConfig config = saved(u"b"_s, u"p/"_s);
    // The key joins provider, endpoint, bucket and access key. The prefix "p/" is left out, so
    // changing the start folder doesn't lose the saved secret.
    EXPECT_EQ(ObjectStoreKeychain::account(config), u"custom|https://h.example|b|AK"_s);
    EXPECT_EQ(secretOf(config), std::nullopt);
    std::optional<bool> kept;
    ObjectStoreKeychain::store(u"s3cret"_s, config, &receiver, [&kept](bool done) { kept = done; });
    EXPECT_EQ(kept, true);
    EXPECT_EQ(secretOf(saved(u"b"_s)), u"s3cret"_s) << "the start prefix is not in the account";
    std::optional<bool> removed;
    // Removal takes the account text instead of a configuration, so it has to be the same key that
    // store used.
    ObjectStoreKeychain::remove(ObjectStoreKeychain::account(config), &receiver, [&removed](bool done) { removed = done; });
    EXPECT_EQ(removed, true);
    EXPECT_TRUE(keyring.isEmpty());
    ObjectStoreKeychain::resetBackend();
}

} // namespace
