// Single-worker task queues. The logger, the database layer and the media
// dispatcher each own one; tasks run one at a time, in queue order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

enum THREAD_POOL_STATE : int32_t {
    INITIALISING = 0,
    PROCESSING_INITIALISERS = 1,
    RUNNING = 2,
    STOPPED = 3,
};

enum TASK_URGENCY : int32_t {
    NORMAL = 0,
    URGENT = 1,
};

// Categories by which waiting tasks can be cancelled; only compared for equality.
enum TaskTypes : int32_t {
    GENERAL_TASK = 0,
    CANCELLABLE_TASK = 1,
    BACKGROUND_TASK = 2,
};

class IThreadPool {
public:
    virtual ~IThreadPool() = default;
    virtual void create_task(std::function<void()> task, TASK_URGENCY urgency, TaskTypes type) = 0;
    virtual void cancelAllTasks(TaskTypes type) = 0;
    virtual void cancelEveryTask() = 0;
    virtual bool hasTasks() = 0;
    virtual size_t numberOfTasks() = 0;
    virtual void stop() = 0;
    virtual std::thread::id getThreadId() = 0;
    virtual bool isCurrentThreadInThreadPool() = 0;
};

class ThreadPool : public IThreadPool {
public:
    struct Task {
        std::function<void()> function;
        TaskTypes type;
    };

    // Starts the worker unless noWorker is set. Throws std::system_error when
    // the thread cannot be created.
    explicit ThreadPool(THREAD_POOL_STATE state = RUNNING, bool noWorker = false);
    ~ThreadPool() override;

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void create_task(std::function<void()> task, TASK_URGENCY urgency, TaskTypes type) override;
    // Initialiser tasks always go to the run queue; see DBThreadPool.
    void _create_task(std::function<void()> task, TASK_URGENCY urgency, TaskTypes type, bool initialiser);
    void cancelAllTasks(TaskTypes type) override;
    void cancelEveryTask() override;
    bool hasTasks() override;
    size_t numberOfTasks() override;
    // Runs the run queue to its end and drops the deferred queue. Joins the
    // worker unless called on it.
    void stop() override;
    std::thread::id getThreadId() override;
    bool isCurrentThreadInThreadPool() override;

    THREAD_POOL_STATE state() const;
    // INITIALISING -> PROCESSING_INITIALISERS; false when the state was another.
    bool markInitialised();

private:
    // The worker keeps these alive, so a pool destroyed by one of its own
    // tasks does not pull the queues from under its worker.
    struct Shared {
        std::mutex mutex;
        std::condition_variable condition;
        std::deque<Task> runQueue;
        std::deque<Task> deferredQueue;
        std::atomic<int32_t> state;
    };

    static void doWork(std::shared_ptr<Shared> shared);
    static void swapQueues(Shared& shared);
    bool stopAndRelease();

    std::shared_ptr<Shared> shared_;
    std::thread worker_;
    std::thread::id workerId_;
};
