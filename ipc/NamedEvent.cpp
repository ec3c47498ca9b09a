#include "ipc/NamedEvent.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>

namespace ipc {

event::~event()
{
    close();
}

bool event::open(const char* name, bool create)
{
    close();
    mName = name;
    const std::string path = "/" + mName;
    sem_t* handle = create ? sem_open(path.c_str(), O_CREAT | O_EXCL, 0600, 1) : sem_open(path.c_str(), 0);
    if (handle == SEM_FAILED || handle == nullptr) {
        mName.clear();
        return false;
    }
    mHandle = handle;
    mLinked = true;
    return true;
}

void event::close()
{
    if (mHandle) {
        sem_close(mHandle);
        unlinkName();
        mHandle = nullptr;
    }
    mLinked = false;
    mName.clear();
}

void event::unlinkName()
{
    if (mHandle && mLinked) {
        sem_unlink(("/" + mName).c_str());
        mLinked = false;
    }
}

void event::post()
{
    if (mHandle)
        sem_post(mHandle);
}

bool event::wait(uint64_t timeoutMs)
{
    if (!mHandle)
        return false;
    if (timeoutMs == UINT64_MAX || timeoutMs >= 0xFFFFFFFFull)
        return sem_wait(mHandle) == 0;
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    deadline.tv_nsec += static_cast<long>((timeoutMs % 1000) * 1000000);
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    return sem_timedwait(mHandle, &deadline) == 0;
}

} // namespace ipc
