#pragma once
// A few threads of one bulk file operation (a tree copy, a tree removal) that
// run the jobs it hands them, in any order. The threads start with the first
// job and end with the group; nothing is shared with other operations, so no
// job waits behind unrelated work. threadsForDevices() says how many threads
// suit a copy between the devices involved: one where any of them is a
// rotating disk, whose seeks between files' data would eat what parallel
// requests gain.

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

class WorkerGroup {
public:
    explicit WorkerGroup(int threads);
    ~WorkerGroup(); // waits for the jobs handed in, then joins the threads

    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    int threads() const { return threads_; }
    // Queues a job; a job gets the index (0 .. threads-1) of the thread that
    // runs it, for state that each thread keeps for itself.
    void run(std::function<void(int worker)> job);
    // Blocks until every job handed in so far has finished.
    void wait();

    // Threads suited to copy between the devices of these items (st_dev
    // values): 1 where one of them is a rotating disk, else processorThreads().
    static int threadsForDevices(std::initializer_list<dev_t> devices);
    // The processors this process may run on, up to 8: the threads of any
    // bulk walk that is bound by the processors rather than one device.
    static int processorThreads();
    // Whether the kernel says the block device holding `device` rotates
    // (false for file systems without a block device, such as tmpfs).
    static bool isRotating(dev_t device);

private:
    void work(int index);

    int threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void(int)>> jobs_;
    int busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};
