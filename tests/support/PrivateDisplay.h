#pragma once
// A private Xvfb for tests that run programs on a real X display: a free
// display number away from the low ones desktops use, found by letting Xvfb
// name it once it accepts clients (it ends at once when the number is taken,
// and another is tried). Ended when destroyed.

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QTest>

class PrivateDisplay {
public:
    PrivateDisplay()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return;
        for (int attempt = 0; attempt < 20 && name_.isEmpty(); ++attempt) {
            const int number = 400 + int(QRandomGenerator::global()->bounded(3000));
            xvfb_.start(QStringLiteral("Xvfb"),
                        {QStringLiteral(":%1").arg(number), QStringLiteral("-displayfd"), QStringLiteral("1"),
                         QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"),
                         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
            if (!xvfb_.waitForStarted())
                return;
            (void)QTest::qWaitFor([&] { return xvfb_.canReadLine() || xvfb_.state() == QProcess::NotRunning; }, 20000);
            if (xvfb_.canReadLine() && xvfb_.readLine().trimmed() == QByteArray::number(number))
                name_ = QStringLiteral(":%1").arg(number);
            else if (xvfb_.state() != QProcess::NotRunning)
                xvfb_.kill(), xvfb_.waitForFinished(5000);
        }
    }
    ~PrivateDisplay()
    {
        if (xvfb_.state() != QProcess::NotRunning) {
            xvfb_.terminate();
            xvfb_.waitForFinished(5000);
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N", or empty when no Xvfb could be started.
    const QString& name() const { return name_; }

private:
    QProcess xvfb_;
    QString name_;
};
