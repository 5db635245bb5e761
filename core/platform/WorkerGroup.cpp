#include "WorkerGroup.h"

#include "FileOps.h"

#include <sched.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <string>

WorkerGroup::WorkerGroup(int threads)
    : threads_(std::max(1, threads))
{
}

WorkerGroup::~WorkerGroup()
{
    wait();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void WorkerGroup::run(std::function<void(int worker)> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // Another thread only while the ones there are all busy.
        if (static_cast<int>(workers_.size()) < threads_ && busy_ + static_cast<int>(jobs_.size()) > static_cast<int>(workers_.size())) {
            const int index = static_cast<int>(workers_.size());
            workers_.emplace_back([this, index] { work(index); });
        }
    }
    wake_.notify_one();
}

void WorkerGroup::wait()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
}

void WorkerGroup::work(int index)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty())
            return; // stopping, with nothing left
        std::function<void(int)> job = std::move(jobs_.front());
        jobs_.pop_front();
        ++busy_;
        lock.unlock();
        job(index);
        lock.lock();
        --busy_;
        if (jobs_.empty() && busy_ == 0)
            idle_.notify_all();
    }
}

bool WorkerGroup::isRotating(dev_t device)
{
    const std::string base = "/sys/dev/block/" + std::to_string(major(device)) + ':' + std::to_string(minor(device));
    // A partition has its queue on the disk it belongs to, one folder up.
    for (const char* queue : {"/queue/rotational", "/../queue/rotational"}) {
        // A sysfs attribute says it is a page long whatever it holds.
        const auto text = FileOps::readSmallFile(QByteArray::fromStdString(base + queue), 4096);
        if (text)
            return text->trimmed() == "1";
    }
    return false;
}

int WorkerGroup::threadsForDevices(std::initializer_list<dev_t> devices)
{
    for (const dev_t device : devices)
        if (isRotating(device))
            return 1;
    return processorThreads();
}

int WorkerGroup::processorThreads()
{
    // The processors this process may run on (a container or `taskset` may
    // allow fewer than the machine has).
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int processors = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
        ? CPU_COUNT(&allowed)
        : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(processors, 1, 8);
}
