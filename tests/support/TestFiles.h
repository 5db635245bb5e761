#pragma once
// Small file helpers shared by tests: one copy each, so that test files of a
// folder also compile together in one unity batch.

#include "core/platform/FileStat.h"
#include "core/platform/LocalURL.h"

#include "TestHome.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace TestFiles {

inline QUrl url(const QByteArray& path)
{
    return LocalURL::fromPath(path);
}

// Writes the whole file, made or truncated.
inline void writeFile(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
}

inline bool exists(const QByteArray& path)
{
    return FileStat::exists(path);
}

// The file's bytes; "<missing>" when it cannot be read, so that a missing
// file never equals expected contents.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A new scratch folder of the test, as bytes.
inline QByteArray scratch(const char* name)
{
    return QFile::encodeName(TestHome::makeScratchFolder(QString::fromLatin1(name)));
}

} // namespace TestFiles
