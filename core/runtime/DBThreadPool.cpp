#include "core/runtime/DBThreadPool.h"

#include "core/runtime/RootLogger.h"

DBThreadPool::DBThreadPool(std::shared_ptr<IThreadPool> pool)
    : pool_(std::move(pool))
{
}

void DBThreadPool::create_task(std::function<void()> task, TASK_URGENCY urgency, TaskTypes type)
{
    pool_->create_task(std::move(task), urgency, type);
}

void DBThreadPool::cancelAllTasks(TaskTypes type)
{
    pool_->cancelAllTasks(type);
}

void DBThreadPool::cancelEveryTask()
{
    pool_->cancelEveryTask();
}

bool DBThreadPool::hasTasks()
{
    return pool_->hasTasks();
}

size_t DBThreadPool::numberOfTasks()
{
    return pool_->numberOfTasks();
}

void DBThreadPool::stop()
{
    pool_->stop();
}

std::thread::id DBThreadPool::getThreadId()
{
    return pool_->getThreadId();
}

bool DBThreadPool::isCurrentThreadInThreadPool()
{
    return pool_->isCurrentThreadInThreadPool();
}

std::shared_ptr<ThreadPool> DBThreadPool::innerThreadPool()
{
    auto inner = std::dynamic_pointer_cast<ThreadPool>(pool_);
    if (!inner)
        TELIQ_LOG(Error, "Database pool does not wrap a ThreadPool");
    return inner;
}

void DBThreadPool::create_initialiser_task(std::function<void()> task, TASK_URGENCY urgency, TaskTypes type)
{
    if (auto inner = innerThreadPool())
        inner->_create_task(std::move(task), urgency, type, true);
}

void DBThreadPool::setInitialised()
{
    auto inner = innerThreadPool();
    if (!inner)
        return;
    const auto state = inner->state();
    if (state == STOPPED)
        return;
    if (state == INITIALISING && inner->markInitialised())
        return;
    // Lost the race to a stop: nothing to say.
    if (inner->state() == STOPPED)
        return;
    TELIQ_LOG(Error, "ThreadPool already initialised");
}

std::unique_ptr<IDBThreadPool> defaultThreadPoolBuilder()
{
    auto pool = std::make_shared<ThreadPool>(INITIALISING, false);
    return std::make_unique<DBThreadPool>(std::move(pool));
}
