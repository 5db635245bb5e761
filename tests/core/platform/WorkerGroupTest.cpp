#include "core/platform/WorkerGroup.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sched.h>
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

// A process held to fewer processors (a container's share, taskset) runs no
// more threads than it may use.
TEST(WorkerGroup, ProcessorThreadsCountOnlyTheProcessorsAllowed)
{
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &before))
        ++first;
    ASSERT_LT(first, CPU_SETSIZE);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const int held = WorkerGroup::processorThreads();
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(held, 1);
    EXPECT_EQ(WorkerGroup::processorThreads(), std::min(CPU_COUNT(&before), 8));
}

} // namespace
