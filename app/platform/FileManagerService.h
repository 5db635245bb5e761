#pragma once
// Serves org.freedesktop.FileManager1 on the session bus: other programs ask
// it to show folders, show items in their folders, or show items' properties.
// Every URI is data only: a "file" URI becomes a local file URL handed to
// `open`, one at a time in the order given; any other scheme, and anything
// that is no URI, is ignored. Properties are shown as the item in its folder.
// Main thread only.

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

class FileManagerService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit FileManagerService(std::function<void(const QUrl& file)> open, QObject* parent = nullptr);
    ~FileManagerService() override;

    static QString serviceName() { return QStringLiteral("org.freedesktop.FileManager1"); }
    static QString objectPath() { return QStringLiteral("/org/freedesktop/FileManager1"); }

    // Takes the bus name (false when another program holds it) or gives it up.
    bool start();
    void stop();
    bool isServing() const { return serving_; }

public Q_SLOTS:
    void ShowFolders(const QStringList& uris, const QString& startupId);
    void ShowItems(const QStringList& uris, const QString& startupId);
    void ShowItemProperties(const QStringList& uris, const QString& startupId);

private:
    void openAll(const QStringList& uris);

    std::function<void(const QUrl& file)> open_;
    bool serving_ = false;
};
