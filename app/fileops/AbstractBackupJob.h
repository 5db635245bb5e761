#pragma once
// What the operation center needs of one backup run: the backup tool's job
// implements it. The run starts with start(then); `then` is called once, on
// the GUI thread, after the result has been stored. cancelEngine() may be
// called in any state and stops a running backup; the run then ends by
// itself. Busy while the result is absent. GUI thread only.

#include "core/backup/BackupProgress.h"
#include "core/backup/BackupResult.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class AbstractBackupJob : public QObject {
    Q_OBJECT
public:
    using Then = std::function<void(const BackupResult&)>;

    explicit AbstractBackupJob(QObject* parent = nullptr) : QObject(parent), id_(QUuid::createUuid()) {}

    const QUuid& id() const { return id_; }
    virtual QString taskName() const = 0; // the backup task's name as the user gave it
    virtual BackupProgress progress() const = 0;
    virtual std::optional<BackupResult> result() const = 0;

    virtual void start(Then then) = 0;
    virtual void cancelEngine() = 0;

Q_SIGNALS:
    void changed(); // progress or result

private:
    const QUuid id_;
};
