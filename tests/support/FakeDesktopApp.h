#pragma once
// A desktop application for tests: a desktop entry in the test's
// $XDG_DATA_HOME/applications whose command is a script that writes its
// working folder and then each argument, one a line, to a record file. It can
// be made the default for MIME types in the test's mimeapps.list. Make it
// before anything in the process asks GIO about applications.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>

#include "core/platform/AppPaths.h"

#include <functional>

class FakeDesktopApp {
public:
    // `id` ends in ".desktop"; `arguments` follow the script in the Exec line.
    FakeDesktopApp(const QString& id, const QString& arguments, const QStringList& mimeTypes)
        : id_(id)
    {
        const QString folder = AppPaths::dataHome() + QStringLiteral("/applications");
        QDir().mkpath(folder);
        const QString base = QDir(AppPaths::home()).filePath(id + QStringLiteral(".run"));
        record_ = base + QStringLiteral(".record");
        const QString script = base + QStringLiteral(".sh");
        writeFile(script, QStringLiteral("#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '")
                              + record_ + QStringLiteral(".tmp' && mv '") + record_ + QStringLiteral(".tmp' '")
                              + record_ + QStringLiteral("'\n"));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(folder + u'/' + id,
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=Fake %1\nExec=%2 %3\nMimeType=%4;\n")
                      .arg(id, script, arguments, mimeTypes.join(u';')));
        if (mimeTypes.isEmpty())
            return;
        QString defaults = QStringLiteral("[Default Applications]\n");
        for (const QString& type : mimeTypes)
            defaults += type + u'=' + id + u'\n';
        QDir().mkpath(AppPaths::configHome());
        writeFile(AppPaths::configHome() + QStringLiteral("/mimeapps.list"), defaults);
    }

    const QString& id() const { return id_; }

    // The working folder and the arguments of the first run; empty when it
    // has not run within the time.
    QStringList waitForRun(int milliseconds = 10000) const
    {
        if (!QTest::qWaitFor([this] { return QFile::exists(record_); }, milliseconds))
            return {};
        QFile file(record_);
        file.open(QIODevice::ReadOnly);
        QString text = QString::fromUtf8(file.readAll());
        if (text.endsWith(u'\n'))
            text.chop(1);
        return text.split(u'\n');
    }

    bool hasRun() const { return QFile::exists(record_); }

private:
    static void writeFile(const QString& path, const QString& text)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text.toUtf8());
    }

    QString id_;
    QString record_;
};
