#include "core/conversation/ImageServiceUtils.h"

#include <atomic>

namespace ImageServiceUtils {

namespace {

std::atomic<uint64_t> sNextTaskId{0};

void EmptyFunction(std::function<void()>)
{
}

// Drops the task when one of the same type already waits.
void insertTaskInfo(std::deque<TaskInfo>& queue, const TaskInfo& task)
{
    for (const auto& waiting : queue) {
        if (waiting.type == task.type)
            return;
    }
    queue.push_back(task);
}

} // namespace

TaskInfo::TaskInfo(Type type_, const Function& func_)
    : func(func_ ? func_ : Function(EmptyFunction))
    , id(++sNextTaskId)
    , type(type_)
{
}

void AvatarDownloadWorkQueueImpl::executeNextTask(const teliq::guid& roomId)
{
    TaskInfo current;
    current.func = EmptyFunction;
    current.id = 0;
    current.type = TaskInfo::Type::FromPersistency;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto waiting = mQueuedTasks.find(roomId);
        if (waiting != mQueuedTasks.end() && !waiting->second.empty()) {
            current = waiting->second.front();
            waiting->second.pop_front();
            if (waiting->second.empty())
                mQueuedTasks.erase(waiting);
            mRunningTasks[roomId].push_back(current);
        }
    }
    if (current.id == 0)
        return;
    std::weak_ptr<AvatarDownloadWorkQueueImpl> weakSelf = shared_from_this();
    const uint64_t id = current.id;
    current.func([weakSelf, roomId, id] {
        if (auto self = weakSelf.lock())
            self->complete(roomId, id);
    });
}

void AvatarDownloadWorkQueueImpl::complete(const teliq::guid& roomId, uint64_t id)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto running = mRunningTasks.find(roomId);
        if (running != mRunningTasks.end()) {
            auto& tasks = running->second;
            for (auto it = tasks.begin(); it != tasks.end(); ++it) {
                if (it->id == id) {
                    tasks.erase(it);
                    break;
                }
            }
            if (tasks.empty())
                mRunningTasks.erase(running);
        }
    }
    executeNextTask(roomId);
}

size_t AvatarDownloadWorkQueueImpl::waitingCount(const teliq::guid& roomId)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mQueuedTasks.find(roomId);
    return found == mQueuedTasks.end() ? 0 : found->second.size();
}

size_t AvatarDownloadWorkQueueImpl::runningCount(const teliq::guid& roomId)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mRunningTasks.find(roomId);
    return found == mRunningTasks.end() ? 0 : found->second.size();
}

AvatarDownloadWorkQueue::AvatarDownloadWorkQueue()
    : mImpl(std::make_shared<AvatarDownloadWorkQueueImpl>())
{
}

void AvatarDownloadWorkQueue::pushTask(const teliq::guid& roomId, const TaskInfo& task)
{
    {
        std::lock_guard<std::mutex> lock(mImpl->mMutex);
        insertTaskInfo(mImpl->mQueuedTasks[roomId], task);
        if (mImpl->mRunningTasks.count(roomId) > 0)
            return;
    }
    mImpl->executeNextTask(roomId);
}

} // namespace ImageServiceUtils
