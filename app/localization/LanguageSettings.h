#pragma once
// The model behind the Language section of Settings: the languages the
// picker offers, the stored choice, and a status line; adding, removing and
// exporting language packs. A choice is stored at once and shows at the next
// start ("Restart Now" relaunches after the application has quit).
//
// An installed pack is a folder in Localization::packsFolder() named by the
// canonical form of its code, holding a byte-for-byte copy of the added
// strings file and a "pack.json" written from its manifest.
//
// Main thread only. Failures never escape: they become the status line
// (message() with isError), and what was already written stays.

#include "Localization.h"
#include "LanguagePresenter.h"

#include "core/localization/LanguagePack.h"
#include "core/localization/LanguagePackError.h"
#include "core/platform/PlatformError.h"

#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class LanguageSettings : public QObject {
    Q_OBJECT
public:
    struct Message {
        QString text;
        bool isError = false;
        bool operator==(const Message&) const = default;
    };

    // A pack read from the user's choice and the strings file it came from.
    struct ReadPack {
        LanguagePack pack;
        QString stringsFile;
    };

    explicit LanguageSettings(QObject* parent = nullptr);
    static LanguageSettings& shared();

    const QList<Localization::Entry>& entries() const { return entries_; }
    const QString& preference() const { return preference_; }
    const std::optional<Message>& message() const { return message_; }

    // Tests replace the panels and alerts; the default shows real dialogs.
    void setPresenter(std::shared_ptr<LanguagePresenter> presenter);
    LanguagePresenter& presenter() const { return *presenter_; }

    // Re-reads the language list and the stored choice.
    void refresh();
    // The picker's choice: stores it and clears the status line.
    void choose(const QString& preference);
    // Whether the stored choice resolves to another language than this run uses.
    bool needsRestart() const;
    // Marks the relaunch and asks the application to quit.
    void restartNow();

    void addPack();                       // asks for a folder or .strings file
    void addPack(const QString& path);
    static std::expected<ReadPack, LanguagePackError> readPack(const QString& path);
    static std::expected<void, PlatformError> installPack(const LanguagePack& pack, const QString& stringsFile);
    void removePack(const Localization::Entry& entry);
    void exportTemplate();                // asks for a folder
    // Writes the template pack into a new folder in `folder`; returns the template folder.
    static std::expected<QString, PlatformError> writeTemplate(const QString& folder);
    void openPacksFolder();

    static QString errorText(const LanguagePackError& error);
    // `in`/`name` when nothing is there, else `in`/"name 2", "name 3" ...
    static QString uniqueFolder(const QString& name, const QString& in);

    QString systemLanguageName() const;
    QList<Localization::Entry> packEntries() const;

    static const QString templateFolderName;
    static const QString templateHeader;
    static const QString templateReadme;

Q_SIGNALS:
    void entriesChanged();
    void preferenceChanged();
    void messageChanged();

private:
    void setEntries(QList<Localization::Entry> entries);
    void setPreferenceValue(const QString& preference);
    void setMessage(std::optional<Message> message);

    QList<Localization::Entry> entries_;
    QString preference_;
    std::optional<Message> message_;
    std::shared_ptr<LanguagePresenter> presenter_;
};

// The relaunch after quitting, asked for by "Restart Now". The flag is set
// once and never cleared: when a quit is cancelled, the next quit relaunches.
bool relaunchRequested();
void requestRelaunch();

// "/bin/sh" with "-c", `sleep 1; exec "$0"` and the application's path as $0:
// the path is an argument, never part of the command text.
std::pair<QString, QStringList> relaunchCommand(const QString& applicationPath);

// Called as the last step of quitting: when a relaunch was requested, starts
// relaunchCommand() for this executable without waiting; a failure to start
// is ignored. `start` replaces the detached start in tests.
using ProcessStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
void relaunchAfterQuit(const ProcessStarter& start = {});
