#pragma once
// The application's own updates, through an update framework that this build
// does not contain. The framework is used only when the build names both an
// update feed (an https address) and the public key that signs updates; our
// builds name neither, so the update menu item and the Settings group stay
// absent. The framework is reached through UpdateFramework, which tests fake.
// Main thread only.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// What the application asks of an update framework.
class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;
    virtual void startUpdater() = 0;
    // Calls the handler at once with the current value and on every change,
    // from any thread, until the framework ends.
    virtual void observeCanCheck(std::function<void(bool)> handler) = 0;
    virtual void checkForUpdates() = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool checks) = 0;
};

class Updater : public QObject {
    Q_OBJECT
public:
    // The build's values, both empty unless the build names them.
    static QString buildFeedAddress();
    static QString buildPublicKey();

    static Updater& shared();

    // `framework` may be null: nothing to start.
    Updater(std::unique_ptr<UpdateFramework> framework, QString feedAddress, QString publicKey,
            QObject* parent = nullptr);
    ~Updater() override;

    // Configured: the feed, trimmed of spaces and tabs, is an https URL, and
    // the trimmed key is not empty.
    static bool isConfigured(const QString& feedAddress, const QString& publicKey);
    bool isConfigured() const;

    // Starts the framework once when configured; later calls do nothing.
    void start();
    void checkForUpdates();
    bool automaticChecks() const;
    void setAutomaticChecks(bool checks);
    bool canCheckForUpdates() const { return canCheckForUpdates_; }

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    std::unique_ptr<UpdateFramework> framework_;
    QString feedAddress_;
    QString publicKey_;
    bool started_ = false;
    bool canCheckForUpdates_ = false;
};
