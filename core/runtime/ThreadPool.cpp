#include "core/runtime/ThreadPool.h"

#include "core/runtime/RootLogger.h"

#include <exception>
#include <string>
#include <system_error>

namespace {
void logPool(const std::string& message, teliq::RootLogger::Level level, int line, const char* function)
{
    teliq::RootLogger::sharedInstance()->logMessage(message, level, line, __FILE__, function);
}
} // namespace

ThreadPool::ThreadPool(THREAD_POOL_STATE state, bool noWorker)
    : shared_(std::make_shared<Shared>())
{
    shared_->state.store(state);
    if (noWorker)
        return;
    try {
        worker_ = std::thread(&ThreadPool::doWork, shared_);
    } catch (const std::system_error& error) {
        throw std::system_error(error.code(), "thread constructor failed");
    }
    workerId_ = worker_.get_id();
}

ThreadPool::~ThreadPool()
{
    stopAndRelease();
    if (worker_.joinable()) {
        // Destroyed by one of its own tasks: the worker finishes the run queue
        // on its own copy of the queues and ends.
        if (std::this_thread::get_id() == workerId_)
            worker_.detach();
        else
            worker_.join();
    }
}

bool ThreadPool::stopAndRelease()
{
    if (shared_->state.exchange(STOPPED) == STOPPED)
        return false;
    {
        // Under the lock, so a worker about to wait cannot miss the change.
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->condition.notify_all();
    }
    return true;
}

void ThreadPool::create_task(std::function<void()> task, TASK_URGENCY urgency, TaskTypes type)
{
    _create_task(std::move(task), urgency, type, false);
}

void ThreadPool::_create_task(std::function<void()> task, TASK_URGENCY urgency, TaskTypes type, bool initialiser)
{
    if (shared_->state.load() == STOPPED)
        return;

    const char* message = nullptr;
    teliq::RootLogger::Level level = teliq::RootLogger::Error;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        const auto state = shared_->state.load();
        std::deque<Task>* queue = &shared_->runQueue;
        if (initialiser) {
            if (state == PROCESSING_INITIALISERS) {
                message = "Added an initialiser task after indicating initialisation was finished.  Using initialiser "
                          "queue as that is what is *PROBABLY* wanted.";
            } else if (state != INITIALISING) {
                message = "Added an initialiser task after indicating initialisation was finished.  Cannot use "
                          "initialiser queue, queueing on normal queue.";
            }
        } else if (state == INITIALISING) {
            queue = &shared_->deferredQueue;
            message = "Task created while thread pool is initialising, adding the task to the deferred queue.";
            level = teliq::RootLogger::Warn;
        } else if (state == PROCESSING_INITIALISERS) {
            queue = &shared_->deferredQueue;
            message = "Task created while thread pool is processing initialiser tasks, adding the task to the deferred "
                      "queue.";
            level = teliq::RootLogger::Debug;
        }
        if (urgency == URGENT)
            queue->push_front(Task{std::move(task), type});
        else
            queue->push_back(Task{std::move(task), type});
        shared_->condition.notify_one();
    }
    // Logged after the lock is released: the logger queues on a pool of its own.
    if (message)
        logPool(message, level, __LINE__, __func__);
}

void ThreadPool::doWork(std::shared_ptr<Shared> shared)
{
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
        const auto state = shared->state.load();
        if (!shared->runQueue.empty()) {
            std::function<void()> function = std::move(shared->runQueue.front().function);
            shared->runQueue.pop_front();
            lock.unlock();
            try {
                function();
            } catch (const std::exception& error) {
                logPool(std::string("Encountered an exception while running a task: ") + error.what(),
                    teliq::RootLogger::Error, __LINE__, __func__);
            } catch (...) {
                logPool("Encountered a generic exception while running a task", teliq::RootLogger::Error, __LINE__,
                    __func__);
            }
            // Destroyed without the pool's lock.
            function = nullptr;
            lock.lock();
            continue;
        }
        if (state == STOPPED)
            return;
        if (state == PROCESSING_INITIALISERS)
            swapQueues(*shared);
        if (shared->runQueue.empty() && shared->state.load() != STOPPED)
            shared->condition.wait(lock);
    }
}

void ThreadPool::swapQueues(Shared& shared)
{
    if (shared.state.load() != PROCESSING_INITIALISERS) {
        logPool(
            "Thread pool not in processing state, cannot swap queues.", teliq::RootLogger::Warn, __LINE__, __func__);
        return;
    }
    if (!shared.runQueue.empty()) {
        logPool("Initialiser task queued after setting initialised to true, delaying queue swap.",
            teliq::RootLogger::Warn, __LINE__, __func__);
        return;
    }
    std::swap(shared.runQueue, shared.deferredQueue);
    // A stop that landed in between is never undone.
    int32_t expected = PROCESSING_INITIALISERS;
    shared.state.compare_exchange_strong(expected, RUNNING);
}

void ThreadPool::cancelAllTasks(TaskTypes type)
{
    // Cancelled tasks are destroyed after the lock is released, so their
    // captures may queue on this pool while they go.
    std::deque<Task> cancelled;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    const auto state = shared_->state.load();
    auto& queue = (state == RUNNING || state == STOPPED) ? shared_->runQueue : shared_->deferredQueue;
    std::deque<Task> kept;
    for (auto& task : queue) {
        if (task.type == type)
            cancelled.push_back(std::move(task));
        else
            kept.push_back(std::move(task));
    }
    queue.swap(kept);
}

void ThreadPool::cancelEveryTask()
{
    std::deque<Task> deferred;
    std::deque<Task> run;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        deferred.swap(shared_->deferredQueue);
        run.swap(shared_->runQueue);
    }
}

bool ThreadPool::hasTasks()
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return !shared_->runQueue.empty() || !shared_->deferredQueue.empty();
}

size_t ThreadPool::numberOfTasks()
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->runQueue.size() + shared_->deferredQueue.size();
}

void ThreadPool::stop()
{
    if (!stopAndRelease())
        return;
    if (std::this_thread::get_id() != workerId_ && worker_.joinable())
        worker_.join();
}

std::thread::id ThreadPool::getThreadId()
{
    return workerId_;
}

bool ThreadPool::isCurrentThreadInThreadPool()
{
    return std::this_thread::get_id() == workerId_;
}

THREAD_POOL_STATE ThreadPool::state() const
{
    return static_cast<THREAD_POOL_STATE>(shared_->state.load());
}

bool ThreadPool::markInitialised()
{
    int32_t expected = INITIALISING;
    if (!shared_->state.compare_exchange_strong(expected, PROCESSING_INITIALISERS))
        return false;
    // Wake an idle worker, so deferred tasks do not wait for the next queued one.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->condition.notify_all();
    return true;
}
