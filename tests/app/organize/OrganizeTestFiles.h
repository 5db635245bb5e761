#pragma once
// A service over a rule file in a scratch folder, a source folder with files
// old enough to be settled, a real operation center (cards leave at once),
// and the application's activity log of the test's home.

#include "app/fileops/ActivityLog.h"
#include "app/fileops/OperationCenter.h"
#include "app/organize/OrganizeRules.h"
#include "app/schedule/Scheduler.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/FreshAppState.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <memory>

namespace OrganizeTestFiles {

class OrganizeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is the process's: a case starts with no other case's runs.
        ActivityLog::shared().clearAll();
        FreshAppState::undoHistory();
        root = TestHome::makeScratchFolder(QStringLiteral("organize"));
        source = folder(QStringLiteral("In"));
        using namespace std::chrono_literals;
        center.setRemovalDelays({0ms, 0ms, 0ms, 0ms, 0ms});
        service = std::make_unique<OrganizeRules>(OrganizeRuleStore(root + QStringLiteral("/organize-rules.json")), center,
                                                  UserDefaults::standard(), Scheduler::shared());
    }

    QString folder(const QString& name) const
    {
        const QString path = root + u'/' + name;
        QDir().mkpath(path);
        return path;
    }

    // A file in `in` (the source folder unless given) modified a minute ago.
    QString file(const QString& name, const QString& in = {}) const
    {
        const QString path = (in.isEmpty() ? source : in) + u'/' + name;
        TestFiles::writeFile(QFile::encodeName(path), name.toUtf8());
        age(path, 60);
        return path;
    }

    static void age(const QString& path, int secondsAgo)
    {
        struct utimbuf times{};
        times.actime = times.modtime = QDateTime::currentSecsSinceEpoch() - secondsAgo;
        ::utime(QFile::encodeName(path).constData(), &times);
    }

    OrganizeRule rule(const QString& name, OrganizeRule::Action action, const QList<RuleCondition>& conditions = {}) const
    {
        OrganizeRule made;
        made.id = QUuid::createUuid();
        made.name = name;
        made.sourcePath = source;
        made.action = action;
        made.conditions = conditions;
        return made;
    }

    static QStringList names(const QList<FileItem>& items)
    {
        QStringList out;
        for (const FileItem& item : items)
            out.append(item.name);
        out.sort();
        return out;
    }

    static QStringList names(const QString& folderPath)
    {
        return QDir(folderPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    static QList<ActivityRecord> ruleRecords() { return ActivityLog::shared().records(ActivityRecord::Origin::rule); }

    QString root;
    QString source;
    OperationCenter center;
    std::unique_ptr<OrganizeRules> service;
};

} // namespace OrganizeTestFiles
