/*
 * Two seams carry the fake: the constructor swaps the functions of the shared keychain backend for
 * ones working on `keyring`, and gives `server` a handler that builds its replies in answer(). The
 * setters and PUT requests change the same four fields that answer() reads, all under `mutex_`, so
 * a change shows from the next request on. As the backend is shared, a test should keep one bucket
 * alive at a time, and for as long as its model may ask for secrets.
 */
#pragma once
// A bucket played by FakeS3Server for the object-store views' tests: the
// test names its folders and objects (with sizes and dates), a prefix whose
// listing never answers, or makes every listing fail; what is put arrives
// in the listing. The keyring is a table in memory. connect() connects a
// model to it and waits.

#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/remote/ObjectStoreModel.h"
#include "tests/support/FakeS3Server.h"
#include "tests/support/WaitUntil.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <mutex>

class ScriptedBucket {
public:
    // A listing reports just the size of `bytes`; the contents are never sent back. With
    // `modified` left invalid, the entry carries no LastModified.
    struct Object {
        QByteArray bytes{};
        QDateTime modified{};
    };

    ScriptedBucket()
    {
        ObjectStoreKeychain::Backend& keys = ObjectStoreKeychain::backend();
        // Answers before returning. An unknown account gives nullopt, which stays distinct from a
        // stored empty secret.
        keys.read = [this](const QString& account, QObject*, const auto& answer) {
            answer(keyring.contains(account) ? std::optional<QString>(keyring.value(account)) : std::nullopt);
        };
        keys.write = [this](const QString& account, const QString& secret, QObject*, const auto& done) {
            keyring.insert(account, secret);
            done(true);
        };
        keys.remove = [this](const QString& account, QObject*, const auto& done) {
            keyring.remove(account);
            done(true);
        };
        server.respond([this](const FakeS3Server::Request& request) { return answer(request); });
    }
    // The backend's functions hold `this`, so they are taken out before `keyring` is destroyed.
    ~ScriptedBucket() { ObjectStoreKeychain::resetBackend(); }

    QString endpoint() const { return QStringLiteral("http://127.0.0.1:") + QString::number(server.port()); }

    // A form for this bucket with the secret typed.
    ObjectStoreForm form() const
    {
        ObjectStoreForm form;
        form.provider = ObjectStoreConfig::Provider::Custom;
        form.endpoint = endpoint();
        // Must match the "/media/" that answer() cuts off the request path to get a key.
        form.bucket = QStringLiteral("media");
        form.accessKeyID = QStringLiteral("AK");
        form.secret = QStringLiteral("secret");
        return form;
    }

    // Connects the model at the bucket's top (or `at`) and waits.
    bool connect(ObjectStoreModel& model, const QString& at = {})
    {
        model.setForm(form());
        model.setAdvancedEndpoint(true);
        model.connect();
        if (!QTest::qWaitFor([&] { return !model.isBusy(); }, vorelWaitMilliseconds(30000)) || !model.isConnected())
            return false;
        if (at.isEmpty())
            return true;
        // A second wait with its own limit; comparing the prefix makes a move that ended elsewhere
        // count as failure.
        model.go(at);
        return QTest::qWaitFor([&] { return !model.isBusy(); }, vorelWaitMilliseconds(30000)) && model.prefix() == at;
    }

    // Full keys with a closing slash. Parents are not derived: for "photos/2024/" to be reachable
    // by browsing, "photos/" must be named too.
    void setFolders(const QStringList& names)
    {
        std::lock_guard lock(mutex_);
        folders_ = names;
    }
    void setObjects(const QMap<QString, Object>& objects)
    {
        std::lock_guard lock(mutex_);
        objects_ = objects;
    }
    // An empty prefix turns hanging off, so the bucket's top cannot be made to hang.
    void setHanging(const QString& prefix)
    {
        std::lock_guard lock(mutex_);
        hanging_ = prefix;
    }
    void setFailing(bool failing)
    {
        std::lock_guard lock(mutex_);
        failing_ = failing;
    }

    FakeS3Server server;
    QHash<QString, QString> keyring;

private:
    FakeS3Server::Response answer(const FakeS3Server::Request& request)
    {
        const QUrl url(QString::fromLatin1(request.target));
        const QUrlQuery query(url);
        std::lock_guard lock(mutex_);
        const QString prefix = query.queryItemValue(QStringLiteral("prefix"), QUrl::FullyDecoded);
        // Tested before `failing_`, so a hanging prefix hangs even when both are set. Listings
        // without a delimiter pass both checks and are still answered.
        if (query.hasQueryItem(QStringLiteral("delimiter")) && !hanging_.isEmpty() && prefix == hanging_)
            return FakeS3Server::Response{200, {}, true};
        if (query.hasQueryItem(QStringLiteral("delimiter")) && failing_)
            return FakeS3Server::Response{500, {}};
        if (request.method == "PUT") {
            // "/media/photos/a.jpg" becomes the key "photos/a.jpg".
            const QString key = url.path(QUrl::FullyDecoded).mid(QStringLiteral("/media/").size());
            if (key.endsWith(u'/'))
                folders_.append(key);
            else
                objects_.insert(key, Object{request.body, QDateTime::currentDateTimeUtc()});
            return FakeS3Server::Response{200, {}};
        }
        // Neither a PUT nor a listing: fetching or deleting an object ends here and changes
        // nothing.
        if (!query.hasQueryItem(QStringLiteral("list-type")))
            return FakeS3Server::Response{404, {}};
        QByteArray body = "<ListBucketResult><Name>media</Name>";
        if (query.hasQueryItem(QStringLiteral("delimiter"))) {
            // Direct subfolders only: for the prefix "photos/", "photos/2024/" leaves "2024/" with
            // one slash and is listed, "photos/2024/may/" leaves two and is not, and "photos/"
            // itself is too short.
            for (const QString& folder : std::as_const(folders_))
                if (folder.startsWith(prefix) && folder.size() > prefix.size() + 1
                    && folder.mid(prefix.size()).count(u'/') == 1)
                    body += "<CommonPrefixes><Prefix>" + folder.toUtf8() + "</Prefix></CommonPrefixes>";
        }
        // With max-keys, whatever its value, no objects are listed.
        if (!query.hasQueryItem(QStringLiteral("max-keys"))) {
            for (auto it = objects_.cbegin(); it != objects_.cend(); ++it) {
                if (!it.key().startsWith(prefix))
                    continue;
                // Without a delimiter the listing is recursive, so deeper keys stay in.
                if (query.hasQueryItem(QStringLiteral("delimiter")) && it.key().mid(prefix.size()).contains(u'/'))
                    continue;
                body += "<Contents><Key>" + it.key().toUtf8() + "</Key>";
                if (it->modified.isValid())
                    body += "<LastModified>" + it->modified.toUTC().toString(Qt::ISODate).toUtf8() + "</LastModified>";
                body += "<Size>" + QByteArray::number(it->bytes.size()) + "</Size></Contents>";
            }
        }
        // Everything fits one page, so the client has no reason to ask for a next one.
        return FakeS3Server::Response{200, body + "<IsTruncated>false</IsTruncated></ListBucketResult>"};
    }

    std::mutex mutex_;
    QStringList folders_;
    QMap<QString, Object> objects_;
    QString hanging_;
    bool failing_ = false;
};
