#include "core/platform/WorkerGroup.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

namespace {

QByteArray attribute(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// Every block device of this machine, as the kernel describes it: the
// answer for its number must be what its queue says.
TEST(WorkerGroup, RotatingDisksAreToldAsTheKernelSays)
{
    const QDir blocks(QStringLiteral("/sys/block"));
    const QStringList devices = blocks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (devices.isEmpty())
        GTEST_SKIP() << "no block devices are visible";
    for (const QString& device : devices) {
        const QList<QByteArray> numbers = attribute(blocks.filePath(device + "/dev")).split(':');
        const QByteArray queue = attribute(blocks.filePath(device + "/queue/rotational"));
        if (numbers.size() != 2 || queue.isEmpty())
            continue;
        const dev_t number = makedev(numbers[0].toUInt(), numbers[1].toUInt());
        EXPECT_EQ(WorkerGroup::isRotating(number), queue == "1") << device.toStdString();
        if (queue == "1") {
            EXPECT_EQ(WorkerGroup::threadsForDevices({number}), 1) << device.toStdString();
        }
    }
}

} // namespace
