#pragma once
// A private Xvfb for tests that run programs on a real X display: a free
// display number away from the low ones desktops use, found by letting Xvfb
// name it once it accepts clients (it ends at once when the number is taken,
// and another is tried). Ended when destroyed.
//
// Options: the screen's size, monitors that split it (as a desktop with two
// monitors side by side would, through xrandr --setmonitor) and a window
// manager (openbox) running on it. Without xrandr or openbox those steps are
// left out and monitorsReady() or windowManagerRunning() say so.

#include "tests/support/WaitUntil.h"

#include <QHash>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QTest>

class PrivateDisplay {
public:
    struct Options {
        QString size = QStringLiteral("1280x800");
        QList<QRect> monitors{}; // empty: the one screen is the one monitor
        bool windowManager = false;
    };

    PrivateDisplay() : PrivateDisplay(Options{}) {}
    explicit PrivateDisplay(const Options& options)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return;
        for (int attempt = 0; attempt < 20 && name_.isEmpty(); ++attempt) {
            const int number = 400 + int(QRandomGenerator::global()->bounded(3000));
            xvfb_.start(QStringLiteral("Xvfb"),
                        {QStringLiteral(":%1").arg(number), QStringLiteral("-displayfd"), QStringLiteral("1"),
                         QStringLiteral("-screen"), QStringLiteral("0"), options.size + QStringLiteral("x24"),
                         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
            if (!xvfb_.waitForStarted())
                return;
            (void)QTest::qWaitFor([&] { return xvfb_.canReadLine() || xvfb_.state() == QProcess::NotRunning; }, vorelWaitMilliseconds(20000));
            if (xvfb_.canReadLine() && xvfb_.readLine().trimmed() == QByteArray::number(number))
                name_ = QStringLiteral(":%1").arg(number);
            else if (xvfb_.state() != QProcess::NotRunning)
                xvfb_.kill(), xvfb_.waitForFinished(5000);
        }
        if (name_.isEmpty())
            return;
        if (!options.monitors.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty()) {
            monitorsReady_ = true;
            for (qsizetype i = 0; i < options.monitors.size(); ++i) {
                const QRect& m = options.monitors[i];
                // Width/millimetres x height/millimetres + x + y, at about 96 dpi.
                const QString geometry = QStringLiteral("%1/%2x%3/%4+%5+%6")
                                             .arg(m.width()).arg(m.width() * 254 / 960)
                                             .arg(m.height()).arg(m.height() * 254 / 960)
                                             .arg(m.x()).arg(m.y());
                QProcess xrandr;
                xrandr.setProcessEnvironment(environment());
                xrandr.start(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), QStringLiteral("M%1").arg(i + 1),
                                                        geometry, i == 0 ? QStringLiteral("screen") : QStringLiteral("none")});
                monitorsReady_ = monitorsReady_ && xrandr.waitForFinished(20000) && xrandr.exitCode() == 0;
            }
        }
        if (options.windowManager && !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            windowManager_.setProcessEnvironment(environment());
            windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            // A window manager that manages the screen names itself on the root window.
            windowManagerRunning_ = windowManager_.waitForStarted() && QTest::qWaitFor([&] {
                QProcess probe;
                probe.setProcessEnvironment(environment());
                probe.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                probe.waitForFinished(5000);
                return windowManager_.state() == QProcess::Running &&
                       probe.readAllStandardOutput().contains("window id");
            }, vorelWaitMilliseconds(20000));
        }
    }
    ~PrivateDisplay()
    {
        if (windowManager_.state() != QProcess::NotRunning) {
            windowManager_.terminate();
            windowManager_.waitForFinished(5000);
        }
        if (xvfb_.state() != QProcess::NotRunning) {
            xvfb_.terminate();
            xvfb_.waitForFinished(5000);
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N", or empty when no Xvfb could be started.
    const QString& name() const { return name_; }
    bool monitorsReady() const { return monitorsReady_; }
    bool windowManagerRunning() const { return windowManagerRunning_; }
    // The system environment with DISPLAY set to this display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), name_);
        return environment;
    }

    // What a check program run on this display (through xcb) said: its
    // standard output, its "key=value" lines as a table, and how it ended.
    struct Check {
        bool finished = false;
        int exitCode = -1;
        QString output;
        QHash<QString, QString> said;
    };
    Check runCheck(const QString& program, const QStringList& arguments = {}) const
    {
        QProcess process;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
        Check check;
        check.finished = process.waitForFinished(120000);
        check.exitCode = process.exitCode();
        check.output = QString::fromUtf8(process.readAllStandardOutput());
        for (const QString& line : check.output.split(u'\n', Qt::SkipEmptyParts))
            check.said.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        return check;
    }

private:
    QProcess xvfb_;
    QProcess windowManager_;
    QString name_;
    bool monitorsReady_ = false;
    bool windowManagerRunning_ = false;
};
