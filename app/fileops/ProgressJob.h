#pragma once
// A generic long-running job of the operation center: a title, and a detail
// line, a fraction (absent: an indeterminate bar) and a note that the
// operation sets while it runs. The operation is a callable given the job, a
// CancelToken and a finish callback; it may hand its work to other threads
// and call the finish callback from any of them, once (later calls are
// ignored). The job ends on the GUI thread: cancelled once its token was
// cancelled (whatever the operation reported), else finished or failed with
// the reported text; then the end callback runs.
//
// start() begins the operation in a later turn and holds the job only weakly
// until then: a job that nobody holds by that turn never runs. Once begun,
// the job is held until its end callback has run.
//
// A title that tells what is under way ("Uploading 3 items to …") may name
// the job's title once it has ended (setEndTitle: "Upload 3 items to …"), so
// that an ended card does not read as still running.
//
// The job itself and detail, fraction and note live on the GUI thread.

#include "core/platform/CancelToken.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class ProgressJob : public QObject, public std::enable_shared_from_this<ProgressJob> {
    Q_OBJECT
public:
    struct Status {
        enum class Kind { failed, running, finished, cancelled };
        Kind kind = Kind::running;
        QString message; // failed only

        static Status failed(const QString& message) { return {Kind::failed, message}; }
        static Status running() { return {Kind::running, {}}; }
        static Status finished() { return {Kind::finished, {}}; }
        static Status cancelled() { return {Kind::cancelled, {}}; }

        bool operator==(const Status&) const = default;
    };

    // Success, or the failure's text. Safe to call from any thread.
    using Finish = std::function<void(std::expected<void, QString>)>;
    using Operation = std::function<void(ProgressJob& job, const CancelToken& cancel, Finish finish)>;

    explicit ProgressJob(const QString& title);

    const QUuid& id() const { return id_; }
    const QString& title() const { return title_; }
    // The title while running, the end title (when one was set) after.
    QString shownTitle() const { return isRunning() ? title_ : endTitle_.value_or(title_); }
    const std::optional<QString>& detail() const { return detail_; }
    const std::optional<double>& fraction() const { return fraction_; }
    const Status& status() const { return status_; }
    const std::optional<QString>& note() const { return note_; }
    bool isRunning() const { return status_.kind == Status::Kind::running; }

    void setDetail(const std::optional<QString>& detail);
    void setFraction(const std::optional<double>& fraction);
    void setNote(const std::optional<QString>& note);
    void setEndTitle(const std::optional<QString>& title);

    // Runs the operation in a later GUI turn; `onEnd` runs once it has ended.
    void start(Operation operation, std::function<void()> onEnd);
    // Cancels the running operation's token (the card's Cancel).
    void cancel();

Q_SIGNALS:
    void changed();

private:
    void end(const std::expected<void, QString>& outcome, const CancelToken& token, const std::function<void()>& onEnd);

    const QUuid id_;
    const QString title_;
    std::optional<QString> detail_;
    std::optional<double> fraction_;
    Status status_;
    std::optional<QString> note_;
    std::optional<QString> endTitle_;
    std::optional<CancelToken> task_;
};
