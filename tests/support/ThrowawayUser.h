#pragma once
// A user account made for one test process and removed with it, for tests
// whose subject reads the passwd entry (ssh takes its "~" from there, not
// from HOME) or must not run as root. The parent test (root) makes the
// account with a fresh home folder it owns, reruns one test of the same
// executable as that user through runuser, with TestHome pointed at that
// folder (VOREL_TEST_HOME_DIR), and reads the child's result: a child that
// skips makes its parent skip loudly with the child's reason. Child tests
// are named DISABLED_..., so CTest never runs them by themselves.
//
// At the end every process left running as the user (an ssh master, say)
// is ended by its id, the account is deleted and the folders removed.

#include "core/platform/FileOps.h"
#include "core/platform/ProcessRunner.h"
#include "tests/support/UserReach.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

class ThrowawayUser {
public:
    ThrowawayUser() = default;
    ThrowawayUser(const ThrowawayUser&) = delete;
    ThrowawayUser& operator=(const ThrowawayUser&) = delete;
    ~ThrowawayUser() { remove(); }

    // Makes the account "vorelt<pid><suffix>" with its home folder (a second
    // user of the same test takes a suffix). An empty text when it worked,
    // else why not (not root, useradd refused, the test program out of the
    // user's reach).
    QString create(const QString& suffix = {})
    {
        if (::geteuid() != 0)
            return QStringLiteral("making a throwaway user needs root");
        name_ = QStringLiteral("vorelt") + QString::number(::getpid()) + suffix;
        folder_ = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/vorel-user-XXXXXX"));
        if (!folder_->isValid())
            return QStringLiteral("no folder for the home");
        home_ = folder_->path() + QStringLiteral("/home");
        if (!QDir().mkpath(home_) || ::chmod(QFile::encodeName(folder_->path()).constData(), 0755) != 0)
            return QStringLiteral("no home folder");
        if (::getpwnam(name_.toUtf8().constData()))
            locked({QStringLiteral("userdel"), name_}); // left by a crashed run with this pid
        const ProcessResult made = locked({QStringLiteral("useradd"), QStringLiteral("--no-create-home"),
                                           QStringLiteral("--home-dir"), home_, QStringLiteral("--shell"),
                                           QStringLiteral("/bin/sh"), name_});
        const passwd* entry = ::getpwnam(name_.toUtf8().constData());
        if (!made.succeeded() || !entry)
            return QStringLiteral("useradd failed: ") + QString::fromUtf8(made.standardError);
        created_ = true;
        uid_ = entry->pw_uid;
        gid_ = entry->pw_gid;
        // A checkout below a folder closed to others (a clone in a 0700
        // temporary folder) keeps the user from the test program.
        if (const auto closed = UserReach::closedTo(uid_, gid_, QCoreApplication::applicationFilePath()))
            return QStringLiteral("the user cannot reach the test program through ") + *closed;
        removeControlFolder();
        for (const QString& sub : {QStringLiteral("/.ssh"), QStringLiteral("/tmp")})
            QDir().mkpath(home_ + sub);
        if (!chownTree(home_))
            return QStringLiteral("cannot give the home folder to the user");
        ::chmod(QFile::encodeName(home_ + QStringLiteral("/.ssh")).constData(), 0700);
        return {};
    }

    const QString& name() const { return name_; }
    const QString& home() const { return home_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

    // Makes `shell` the account's login shell, and its password one no one
    // can sign in with that does not lock it (sshd without PAM refuses a
    // locked account, by key too). False when usermod failed.
    bool setLoginShell(const QString& shell) const
    {
        return locked({QStringLiteral("usermod"), QStringLiteral("--shell"), shell, QStringLiteral("--password"),
                       QStringLiteral("*"), name_})
            .succeeded();
    }

    // Gives a file or folder (and what it holds) to the user.
    bool chownTree(const QString& path) const
    {
        ProcessSpec spec;
        spec.program = QStringLiteral("chown");
        spec.arguments = {QStringLiteral("-R"), QString::number(uid_) + u':' + QString::number(gid_), path};
        return ProcessRunner::run(spec).succeeded();
    }

    // Copies a file into the home folder (relative path), owned by the user.
    bool copyIn(const QString& from, const QString& relative, mode_t mode) const
    {
        const QString to = home_ + u'/' + relative;
        QFile::remove(to);
        return QFile::copy(from, to) && ::chmod(QFile::encodeName(to).constData(), mode) == 0
            && ::chown(QFile::encodeName(to).constData(), uid_, gid_) == 0;
    }

    // Runs one test of this executable as the user; its result, output
    // and errors. `environment` is added to the child's.
    ProcessResult rerun(const QString& test, const QHash<QString, QString>& environment = {}) const
    {
        ProcessSpec spec;
        spec.program = QStringLiteral("runuser");
        spec.arguments = {QStringLiteral("-u"), name_, QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                          QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test};
        spec.environment = environment;
        spec.environment.insert(QStringLiteral("VOREL_TEST_HOME_DIR"), home_);
        spec.environment.insert(QStringLiteral("TMPDIR"), home_ + QStringLiteral("/tmp"));
        // The child waits as long as this program: the same scale, not one
        // fitted to the load of its own start.
        spec.environment.insert(QStringLiteral("VOREL_WAIT_SCALE"), QString::number(vorelWaitScale()));
        spec.timeout = std::chrono::milliseconds(vorelWaitMilliseconds(3 * 60 * 1000));
        return ProcessRunner::run(spec);
    }

    // Runs a program (the first of `command`, found in PATH) as the user.
    ProcessResult run(const QStringList& command) const
    {
        ProcessSpec spec;
        spec.program = QStringLiteral("runuser");
        spec.arguments = QStringList{QStringLiteral("-u"), name_, QStringLiteral("--")} + command;
        spec.timeout = std::chrono::milliseconds(vorelWaitMilliseconds(60 * 1000));
        return ProcessRunner::run(spec);
    }

    // "/tmp/vorel-ssh-<uid>": the per-user folder of the ssh layer.
    QString controlFolder() const { return QStringLiteral("/tmp/vorel-ssh-") + QString::number(uid_); }

    void removeControlFolder() const
    {
        FileOps::removeRecursive(QFile::encodeName(controlFolder()));
    }

    // What the root parent sets up for the child before the rerun (a mount
    // the user may not make, say): it adds to the child's environment and
    // gives back what must last until the child ended (may be null).
    using Preparation =
        std::function<std::shared_ptr<void>(const ThrowawayUser& user, QHash<QString, QString>& environment)>;

    // Runs `body` at once when this process is not root. Under root,
    // reruns the test `child` (a DISABLED_ test that calls body) as a
    // throwaway user, after `prepare`, and takes its result (takeChildResult).
    // Skips loudly where no such user can be made.
    static void runAsUserWhoIsNotRoot(const std::function<void()>& body, const QString& child,
                                      const Preparation& prepare = {})
    {
        if (::geteuid() != 0) {
            body();
            return;
        }
        ThrowawayUser user;
        if (const QString why = user.create(); !why.isEmpty())
            GTEST_SKIP() << "SKIPPED LOUDLY: " << why.toStdString();
        QHash<QString, QString> environment;
        const std::shared_ptr<void> prepared = prepare ? prepare(user, environment) : nullptr;
        takeChildResult(user.rerun(child, environment));
    }

    // A rerun child's result as the running test's: a child that passed
    // passes; one that skipped (and failed nothing) makes the test skip
    // loudly with the child's reason; anything else fails with the child's
    // output.
    static void takeChildResult(const ProcessResult& result)
    {
        const std::string output = QByteArray(result.standardOutput + result.standardError).toStdString();
        ASSERT_TRUE(result.started) << "runuser could not be started";
        if (result.succeeded() && result.standardOutput.contains("[  SKIPPED ] 1 test")
            && !result.standardOutput.contains("[  FAILED  ]"))
            GTEST_SKIP() << "SKIPPED LOUDLY: the rerun as a user who is not root skipped: "
                         << skipReason(result.standardOutput).toStdString();
        EXPECT_TRUE(result.standardOutput.contains("[  PASSED  ] 1 test")) << output;
        EXPECT_EQ(result.exitCode, 0) << output;
    }

private:
    // What a test's GTEST_SKIP said: the lines after gtest's "<file>:<line>:
    // Skipped" up to its "[  SKIPPED ]" line.
    static QString skipReason(const QByteArray& output)
    {
        QStringList reason;
        bool inside = false;
        for (const QString& line : QString::fromUtf8(output).split(u'\n')) {
            if (inside && line.startsWith(QStringLiteral("[  SKIPPED ]")))
                break;
            if (inside)
                reason.append(line);
            else
                inside = line.endsWith(QStringLiteral(": Skipped"));
        }
        const QString text = reason.join(u'\n').trimmed();
        return text.isEmpty() ? QStringLiteral("(the child gave no reason)") : text;
    }

    // Account changes of all test processes take turns.
    static ProcessResult locked(const QStringList& command)
    {
        ProcessSpec spec;
        spec.program = QStringLiteral("flock");
        spec.arguments = QStringList{QStringLiteral("/tmp/vorel-test-users.lock")} + command;
        return ProcessRunner::run(spec);
    }

    // Ends, by id, every process that runs as the user: all were started
    // by this test.
    void endProcesses() const
    {
        for (int round = 0; round < 50; ++round) {
            bool found = false;
            for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                bool number = false;
                const pid_t pid = entry.toInt(&number);
                struct stat st {};
                if (!number || ::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &st) != 0
                    || st.st_uid != uid_)
                    continue;
                found = true;
                ::kill(pid, SIGKILL);
            }
            if (!found)
                return;
            ::usleep(100 * 1000);
        }
    }

    void remove()
    {
        if (created_) {
            endProcesses();
            // Before the account goes: once it is gone, another test program
            // may be given the same user id and start its own ssh sharing in
            // this very folder.
            removeControlFolder();
            locked({QStringLiteral("userdel"), name_});
            created_ = false;
        }
        if (folder_)
            FileOps::removeRecursive(QFile::encodeName(folder_->path()));
        folder_.reset();
    }

    QString name_;
    QString home_;
    std::unique_ptr<QTemporaryDir> folder_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool created_ = false;
};
