// One named POSIX shared-memory object mapped into this process.
#pragma once

#include <cstdint>
#include <string>

namespace shm {

class memory {
public:
    memory() = default;
    ~memory();

    memory(const memory&) = delete;
    memory& operator=(const memory&) = delete;

    // Attaches to an existing object of this user that is at least `size`
    // bytes long; null when there is none, it belongs to someone else or it is
    // too small (mapping past its end would fault).
    void* open(const std::string& name, uint64_t size);
    // Creates a new object readable and writable by this user alone, zero
    // filled; null when the name exists already, so a stale or planted object
    // is never taken over.
    void* create(const std::string& name, uint64_t size);
    // Unmaps, closes and unlinks the name (unless already removed or forgotten).
    void release();
    // Removes the name now; the mapping stays.
    void unlinkName();
    // Keeps the name in the system on release.
    void forgetName() { mLinked = false; }

    void* address() const { return mAddress; }
    const std::string& name() const { return mName; }

private:
    void* map();

    int mDescriptor = -1;
    void* mAddress = nullptr;
    uint64_t mSize = 0;
    std::string mName;
    bool mLinked = false;
};

} // namespace shm
