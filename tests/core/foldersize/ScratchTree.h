#pragma once
// A scratch folder for the folder-size tests: paths, byte paths and URLs of
// items below it, and files of a given size made with their parent folders.

#include "core/platform/FileOps.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

struct ScratchTree {
    QString root;

    explicit ScratchTree(const QString& name) : root(QDir(TestHome::makeScratchFolder(name)).canonicalPath()) {}

    QString path(const QString& relative) const { return relative.isEmpty() ? root : root + u'/' + relative; }
    QByteArray bytes(const QString& relative) const { return FileOps::encodePath(path(relative)); }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    void file(const QString& relative, qint64 size) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
    }
};
