#pragma once
// A desktop application for tests: a desktop entry in the test's
// $XDG_DATA_HOME/applications whose command is a script that writes its
// working folder and then each argument, each ended by a NUL byte, to a
// record file, so the record keeps every byte it was given. It
// handles the given MIME types and is made their default in the test's
// mimeapps.list unless told otherwise (other defaults there stay). Make it
// before anything in the process asks GIO about applications.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>

#include "core/platform/AppPaths.h"
#include "tests/support/WaitUntil.h"

#include <algorithm>
#include <functional>

class FakeDesktopApp {
public:
    // `id` ends in ".desktop"; `arguments` follow the script in the Exec line.
    FakeDesktopApp(const QString& id, const QString& arguments, const QStringList& mimeTypes, bool asDefault = true)
        : id_(id)
    {
        const QString folder = AppPaths::dataHome() + QStringLiteral("/applications");
        QDir().mkpath(folder);
        const QString base = QDir(AppPaths::home()).filePath(id + QStringLiteral(".run"));
        record_ = base + QStringLiteral(".record");
        script_ = base + QStringLiteral(".sh");
        const QString& script = script_;
        writeFile(script, QStringLiteral("#!/bin/sh\n{ pwd; printf '\\0'; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '")
                              + record_ + QStringLiteral(".tmp' && mv '") + record_ + QStringLiteral(".tmp' '")
                              + record_ + QStringLiteral("'\n"));
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(folder + u'/' + id,
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=Fake %1\nExec=%2 %3\nMimeType=%4;\n")
                      .arg(id, script, arguments, mimeTypes.join(u';')));
        listForMimeTypes(id, mimeTypes);
        if (mimeTypes.isEmpty() || !asDefault)
            return;
        const QString listPath = AppPaths::configHome() + QStringLiteral("/mimeapps.list");
        QStringList lines{QStringLiteral("[Default Applications]")};
        QFile list(listPath);
        if (list.open(QIODevice::ReadOnly))
            for (const QString& line : QString::fromUtf8(list.readAll()).split(u'\n', Qt::SkipEmptyParts))
                if (!lines.contains(line) && !mimeTypes.contains(line.section(u'=', 0, 0)))
                    lines.append(line);
        list.close();
        for (const QString& type : mimeTypes)
            lines.append(type + u'=' + id);
        QDir().mkpath(AppPaths::configHome());
        writeFile(listPath, lines.join(u'\n') + u'\n');
    }

    // Lists the entry `id` of $XDG_DATA_HOME/applications for the MIME types
    // in the folder's mimeinfo.cache, as the desktop's installers do: GIO
    // finds the programs of a type there, not in the entries themselves.
    static void listForMimeTypes(const QString& id, const QStringList& mimeTypes)
    {
        if (mimeTypes.isEmpty())
            return;
        const QString cachePath = AppPaths::dataHome() + QStringLiteral("/applications/mimeinfo.cache");
        QStringList lines{QStringLiteral("[MIME Cache]")};
        QFile cache(cachePath);
        if (cache.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(cache.readAll()).split(u'\n', Qt::SkipEmptyParts);
        cache.close();
        for (const QString& type : mimeTypes) {
            const QString key = type + u'=';
            auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(key); });
            if (line == lines.end())
                lines.append(key + id + u';');
            else
                *line += id + u';';
        }
        writeFile(cachePath, lines.join(u'\n') + u'\n');
    }

    // Makes GIO see only the test's own applications (those of
    // $XDG_DATA_HOME) under a GNOME desktop, while the system's MIME database
    // stays readable. Call before anything asks GIO about applications.
    static void useOnlyTestApplications()
    {
        const QString lender = AppPaths::home() + QStringLiteral("/mime-lender");
        QDir().mkpath(lender);
        QFile::link(QStringLiteral("/usr/share/mime"), lender + QStringLiteral("/mime"));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(lender));
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    }

    const QString& id() const { return id_; }

    // The working folder and the arguments of the first run; empty when it
    // has not run within the time.
    QStringList waitForRun(int milliseconds = 10000) const
    {
        QStringList texts;
        for (const QByteArray& bytes : waitForRunBytes(milliseconds))
            texts.append(QString::fromUtf8(bytes));
        return texts;
    }

    // The same as the program got them: the bytes of its working folder and
    // of each argument.
    QList<QByteArray> waitForRunBytes(int milliseconds = 10000) const
    {
        if (!QTest::qWaitFor([this] { return QFile::exists(record_); }, vorelWaitMilliseconds(milliseconds)))
            return {};
        QFile file(record_);
        file.open(QIODevice::ReadOnly);
        QList<QByteArray> parts = file.readAll().split('\0');
        parts.removeLast(); // after the last NUL
        if (!parts.isEmpty() && parts.first().endsWith('\n'))
            parts.first().chop(1); // pwd ends its line
        return parts;
    }

    // Forgets the last run, so that waiting sees the next one.
    void forgetRun() const { QFile::remove(record_); }

    // The script the entry runs, a program of its own.
    const QString& program() const { return script_; }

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
    QString script_;
};
