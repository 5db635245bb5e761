#include "Threading.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

void postTo(QObject* context, std::function<void()> fn)
{
    if (!context || !fn)
        return;
    // Events queued for an object are discarded when it is destroyed, so fn
    // never runs against a dead context.
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

void postToMain(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

namespace {

// Linux keeps 15 bytes of a thread's name; the end of a dotted label is its
// most telling part ("vorel.foldersize.index" -> "oldersize.index").
QByteArray osThreadName(const QString& label)
{
    QByteArray name = label.toUtf8();
    constexpr qsizetype limit = 15;
    if (name.size() > limit)
        name = name.right(limit);
    return name;
}

} // namespace

namespace SerialQueueDetail {

// What the worker thread shares with its queue. The thread holds its own
// reference, so a queue destroyed by one of its own jobs stays valid until
// that job returns.
struct QueueState {
    QString label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;

    void loop()
    {
        const QByteArray name = osThreadName(label);
        ::pthread_setname_np(::pthread_self(), name.constData());
        if (QThread* current = QThread::currentThread())
            current->setObjectName(label);
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (jobs.empty())
                    return; // stopping, and everything queued has run
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

} // namespace SerialQueueDetail

struct SerialQueue::Impl {
    std::shared_ptr<SerialQueueDetail::QueueState> state;
    std::thread::id threadId;
    std::thread thread;

    void stop()
    {
        {
            std::lock_guard lock(state->mutex);
            state->stopping = true;
        }
        state->wake.notify_all();
        if (std::this_thread::get_id() == threadId)
            thread.detach(); // destroyed by one of its own jobs: the thread ends after that job
        else
            thread.join();
    }
};

SerialQueue::SerialQueue(const QString& label)
    : impl_(std::make_unique<Impl>())
{
    impl_->state = std::make_shared<SerialQueueDetail::QueueState>();
    impl_->state->label = label;
    std::lock_guard lock(impl_->state->mutex); // no job runs before threadId is set
    impl_->thread = std::thread([state = impl_->state] { state->loop(); });
    impl_->threadId = impl_->thread.get_id();
}

SerialQueue::~SerialQueue()
{
    impl_->stop();
}

namespace {

struct QueueRegistry {
    std::mutex mutex;
    std::map<QString, std::unique_ptr<SerialQueue>> queues;
    bool shutdownHooked = false;
};

// Never destroyed: queues may still be asked for while static objects go away.
QueueRegistry& registry()
{
    static auto* instance = new QueueRegistry;
    return *instance;
}

// When the application object goes away, the process-wide queues finish what
// they hold while the rest of the program still exists.
void shutDownNamedQueues()
{
    std::map<QString, std::unique_ptr<SerialQueue>> queues;
    {
        std::lock_guard lock(registry().mutex);
        queues.swap(registry().queues);
        registry().shutdownHooked = false;
    }
    queues.clear();
}

} // namespace

SerialQueue& SerialQueue::named(const QString& label)
{
    QueueRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    std::unique_ptr<SerialQueue>& queue = r.queues[label];
    if (!queue)
        queue = std::make_unique<SerialQueue>(label);
    if (!r.shutdownHooked && QCoreApplication::instance()) {
        qAddPostRoutine(shutDownNamedQueues);
        r.shutdownHooked = true;
    }
    return *queue;
}

const QString& SerialQueue::label() const
{
    return impl_->state->label;
}

void SerialQueue::async(std::function<void()> job)
{
    if (!job)
        return;
    // Notified under the lock: once it is released the job may run and even
    // destroy this queue, so nothing here may touch it afterwards.
    std::lock_guard lock(impl_->state->mutex);
    impl_->state->jobs.push_back(std::move(job));
    impl_->state->wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& job)
{
    if (!job)
        return;
    if (isCurrent()) {
        job();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneCondition;
    bool done = false;
    std::exception_ptr failure;
    async([&] {
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(doneMutex);
        done = true;
        doneCondition.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneCondition.wait(lock, [&] { return done; });
    if (failure)
        std::rethrow_exception(failure);
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == impl_->threadId;
}
