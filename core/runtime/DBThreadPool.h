// The database layer's pool: initialiser tasks run first, ordinary store
// tasks wait until set-up is declared finished.
#pragma once

#include "core/runtime/ThreadPool.h"

#include <memory>

class IDBThreadPool : public IThreadPool {
public:
    virtual void create_initialiser_task(std::function<void()> task, TASK_URGENCY urgency, TaskTypes type) = 0;
    virtual void setInitialised() = 0;
};

class DBThreadPool : public IDBThreadPool {
public:
    // The inner pool must be a ThreadPool for the initialiser operations.
    explicit DBThreadPool(std::shared_ptr<IThreadPool> pool);

    void create_task(std::function<void()> task, TASK_URGENCY urgency, TaskTypes type) override;
    void cancelAllTasks(TaskTypes type) override;
    void cancelEveryTask() override;
    bool hasTasks() override;
    size_t numberOfTasks() override;
    void stop() override;
    std::thread::id getThreadId() override;
    bool isCurrentThreadInThreadPool() override;

    void create_initialiser_task(std::function<void()> task, TASK_URGENCY urgency, TaskTypes type) override;
    void setInitialised() override;

private:
    std::shared_ptr<ThreadPool> innerThreadPool();

    std::shared_ptr<IThreadPool> pool_;
};

// A DBThreadPool over a new ThreadPool in INITIALISING, its worker running.
std::unique_ptr<IDBThreadPool> defaultThreadPoolBuilder();
