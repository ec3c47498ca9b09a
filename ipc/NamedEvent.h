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
    void close();

    bool isOpen() const { return mHandle != nullptr; }
    void post();
    // Waits for a post; false when interrupted or when timeoutMs passed.
    // 4294967295 or more waits without limit.
    bool wait(uint64_t timeoutMs);

    const std::string& name() const { return mName; }

private:
    sem_t* mHandle = nullptr;
    std::string mName;
};

} // namespace ipc
