// The per-room queue of room-avatar tasks: at most one task of a room runs at
// a time, and at most one task of each kind waits behind it.
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace ImageServiceUtils {

struct TaskInfo {
    enum class Type : int32_t {
        FromPersistency = 1,
        FromServer = 2,
    };
    using Function = std::function<void(std::function<void()>)>;

    // Takes the next process-wide id (the first task gets 1); an empty
    // function is replaced by one that does nothing.
    TaskInfo(Type type, const Function& func);

    Function func;
    uint64_t id = 0;
    Type type;

private:
    friend class AvatarDownloadWorkQueueImpl;
    TaskInfo() = default;
};

class AvatarDownloadWorkQueueImpl : public std::enable_shared_from_this<AvatarDownloadWorkQueueImpl> {
public:
    // Starts the room's first waiting task, if any, on the calling thread.
    void executeNextTask(const teliq::guid& roomId);

    // Tests look at the maps under the lock.
    size_t waitingCount(const teliq::guid& roomId);
    size_t runningCount(const teliq::guid& roomId);

private:
    friend class AvatarDownloadWorkQueue;
    void complete(const teliq::guid& roomId, uint64_t id);

    std::mutex mMutex;
    std::map<teliq::guid, std::deque<TaskInfo>> mQueuedTasks;
    std::map<teliq::guid, std::deque<TaskInfo>> mRunningTasks;
};

class AvatarDownloadWorkQueue {
public:
    AvatarDownloadWorkQueue();

    // Queues the task unless one of its type already waits for the room; an
    // idle room runs it before this returns.
    void pushTask(const teliq::guid& roomId, const TaskInfo& task);

    AvatarDownloadWorkQueueImpl& impl() { return *mImpl; }

private:
    std::shared_ptr<AvatarDownloadWorkQueueImpl> mImpl;
};

} // namespace ImageServiceUtils
