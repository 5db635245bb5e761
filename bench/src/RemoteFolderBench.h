#pragma once
// What the FTP and WebDAV transfer benchmarks share: a model of
// RemoteFolderModel's family signed in with no keyring, whose progress jobs
// run in place of the queue's with their progress posted to the main thread,
// and the waits on its listings and jobs.
#include "EventWait.h"

#include "app/remote/RemoteFolderModel.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <optional>

namespace RemoteFolderBench {

[[noreturn]] inline void fail(const char* what)
{
    std::printf("%s\n", what);
    std::exit(1);
}

// Takes the model's transfer jobs: each runs at once on the calling thread,
// its last outcome kept for awaitJob().
class Jobs {
public:
    Jobs()
    {
        RemoteFolderModel::Services& services = RemoteFolderModel::services();
        services.readPassword = [](const QString&, const QString&, QObject*, const auto& answer) { answer(std::nullopt); };
        services.writePassword = [](const QString&, const QString&, const QString&, QObject*, const auto& answer) {
            answer(true);
        };
        services.removePassword = [](const QString&, const QString&, QObject*, const auto& answer) { answer(true); };
        services.startProgressJob = [this](const QString&, RemoteFolderModel::TransferOperation operation) {
            outcome_.reset();
            RemoteFolderModel::TransferProgress progress;
            progress.setDetail = [this](const QString& text) { postToMain([this, text] { detail_ = text; }); };
            progress.setNote = [this](const QString& text) { postToMain([this, text] { detail_ = text; }); };
            progress.setFraction = [this](double value) { postToMain([this, value] { fraction_ = value; }); };
            operation(progress, CancelToken(), [this](std::expected<void, QString> result) {
                postToMain([this, result] { outcome_ = result; });
            });
        };
    }
    Jobs(const Jobs&) = delete;
    Jobs& operator=(const Jobs&) = delete;

    // Waits for the job's end, then for the model's reload after it.
    void awaitJob(const RemoteFolderModel& model, const char* what)
    {
        EventWait::until([this] { return outcome_.has_value(); });
        if (!*outcome_)
            fail(qPrintable(QString::fromLatin1(what) + QStringLiteral(": ") + outcome_->error()));
        EventWait::until([&model] { return !model.isBusy(); });
    }

private:
    std::optional<std::expected<void, QString>> outcome_;
    QString detail_;
    double fraction_ = 0;
};

// Signs the model in (no alert stops it, no password is kept) or ends the run.
template <typename Model, typename Server>
void connect(Model& model, const Server& server, const QString& password)
{
    model.alertPresenter = [](const Alert&) { return 0; };
    model.setRemembersPassword(false);
    model.use(server);
    model.setPassword(password);
    model.connect();
    EventWait::until([&model] { return !model.isBusy(); });
    if (!model.isConnected())
        fail(qPrintable(QStringLiteral("could not connect: ") + model.error().value_or(QString())));
}

// Lists `path` and waits until the model shows it, or ends the run.
inline void show(RemoteFolderModel& model, const QString& path)
{
    model.list(path, false);
    EventWait::until([&model] { return !model.isBusy(); });
    if (model.error() || model.path() != path)
        fail(qPrintable(QStringLiteral("could not list ") + path + QStringLiteral(": ") +
                        model.error().value_or(QString())));
}

} // namespace RemoteFolderBench
