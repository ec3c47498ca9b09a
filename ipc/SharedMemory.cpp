#include "ipc/SharedMemory.h"

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shm {

memory::~memory()
{
    release();
}

void* memory::map()
{
    void* address = mmap(nullptr, mSize, PROT_READ | PROT_WRITE, MAP_SHARED, mDescriptor, 0);
    if (address == MAP_FAILED) {
        release();
        return nullptr;
    }
    mAddress = address;
    return mAddress;
}

void* memory::open(const std::string& name, uint64_t size)
{
    release();
    mSize = size;
    mName = "/" + name;
    mDescriptor = shm_open(mName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (mDescriptor < 0) {
        mDescriptor = -1;
        return nullptr;
    }
    struct stat info { };
    if (fstat(mDescriptor, &info) != 0 || info.st_uid != geteuid() || static_cast<uint64_t>(info.st_size) < size) {
        // Not ours to touch: close without unlinking the other party's name.
        ::close(mDescriptor);
        mDescriptor = -1;
        mSize = 0;
        return nullptr;
    }
    void* address = map();
    mLinked = address != nullptr;
    return address;
}

void* memory::create(const std::string& name, uint64_t size)
{
    release();
    mSize = size;
    mName = "/" + name;
    mDescriptor = shm_open(mName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (mDescriptor < 0) {
        mDescriptor = -1;
        mSize = 0;
        return nullptr;
    }
    mLinked = true;
    // The mode given to shm_open is masked by the umask; make it exactly 0600.
    fchmod(mDescriptor, 0600);
    if (ftruncate(mDescriptor, static_cast<off_t>(size)) != 0) {
        release();
        return nullptr;
    }
    void* address = map();
    if (address)
        std::memset(address, 0, size);
    return address;
}

void memory::release()
{
    if (mAddress) {
        munmap(mAddress, mSize);
        mAddress = nullptr;
    }
    if (mDescriptor >= 0) {
        ::close(mDescriptor);
        unlinkName();
        mDescriptor = -1;
    }
    mLinked = false;
    mSize = 0;
}

void memory::unlinkName()
{
    if (mLinked) {
        shm_unlink(mName.c_str());
        mLinked = false;
    }
}

} // namespace shm
