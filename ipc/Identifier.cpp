#include "ipc/Identifier.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <sys/random.h>
#include <unistd.h>

namespace ipc::identifier {

namespace {

uint64_t randomBits()
{
    uint64_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    size_t filled = 0;
    while (filled < sizeof(value)) {
        const ssize_t got = getrandom(bytes + filled, sizeof(value) - filled, 0);
        if (got > 0)
            filled += static_cast<size_t>(got);
    }
    return value;
}

} // namespace

std::string generate()
{
    static const pid_t processId = getpid();
    static std::atomic<uint32_t> counter{0};
    const uint32_t count = ++counter;
    char text[64];
    std::snprintf(text, sizeof(text), "%d_%u_%016llx", static_cast<int>(processId), count,
        static_cast<unsigned long long>(randomBits()));
    return text;
}

} // namespace ipc::identifier
