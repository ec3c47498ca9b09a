// A named POSIX semaphore used as a wake-up between two processes.
#pragma once

#include <cstdint>
#include <semaphore.h>
#include <string>

namespace ipc {

class event {
public:
    event() = default;
    ~event();

    event(const event&) = delete;
    event& operator=(const event&) = delete;

    // With create set, makes a new semaphore (owner-only, value 1) and fails
    // when the name exists; otherwise attaches to an existing one.
    bool open(const char* name, bool create);
    // Closes the handle and removes the name (unless already removed or forgotten).
    void close();
    // Removes the name now; the handle stays usable.
    void unlinkName();
    // Keeps the name in the system when the handle is closed.
    void forgetName() { mLinked = false; }

    bool isOpen() const { return mHandle != nullptr; }
    void post();
    // Waits for a post; false when interrupted or when timeoutMs passed.
    // 4294967295 or more waits without limit.
    bool wait(uint64_t timeoutMs);

    const std::string& name() const { return mName; }

private:
    sem_t* mHandle = nullptr;
    std::string mName;
    bool mLinked = false;
};

} // namespace ipc
