#include "core/framework/CrashHandler.h"

#include "core/runtime/Guid.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace crashhandler {

namespace {

constexpr size_t kPathLimit = 1024;
constexpr int kFrames = 64;

char gInfoPath[kPathLimit];
char gLogPath[kPathLimit];
char gReportPath[kPathLimit];
char gReportName[128];
char gVersion[128];
std::atomic<const char*> gLifecycle{"started"};
std::atomic<bool> gHandling{false};
alignas(16) char gAlternateStack[64 * 1024];

void put(int fd, const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void putHex(int fd, uintptr_t value)
{
    char buffer[2 + sizeof(uintptr_t) * 2 + 1];
    buffer[0] = '0';
    buffer[1] = 'x';
    for (size_t i = 0; i < sizeof(uintptr_t) * 2; ++i) {
        const unsigned digit = (value >> ((sizeof(uintptr_t) * 2 - 1 - i) * 4)) & 0xf;
        buffer[2 + i] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    }
    buffer[sizeof(buffer) - 1] = '\0';
    put(fd, buffer);
}

void putDecimal(int fd, long value)
{
    char buffer[24];
    int i = 23;
    buffer[i] = '\0';
    bool negative = value < 0;
    unsigned long magnitude = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        buffer[--i] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0 && i > 1);
    if (negative)
        buffer[--i] = '-';
    put(fd, buffer + i);
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "SIGNAL";
    }
}

void handle(int signal, siginfo_t* info, void*)
{
    if (!gHandling.exchange(true)) {
        void* frames[kFrames];
        const int count = ::backtrace(frames, kFrames);
        const long thread = ::syscall(SYS_gettid);
        const uintptr_t address = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;

        // The report first: the info file names it.
        int fd = ::open(gReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            put(fd, "Crash report\nsignal ");
            put(fd, signalName(signal));
            put(fd, "\nthread ");
            putDecimal(fd, thread);
            put(fd, "\naddress ");
            putHex(fd, address);
            put(fd, "\nstack of the crashing thread:\n");
            ::backtrace_symbols_fd(frames, count, fd);
            ::close(fd);
        }
        fd = ::open(gInfoPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            put(fd, gVersion);
            put(fd, "\n");
            put(fd, signalName(signal));
            put(fd, "\n");
            // One line of frame addresses; the report holds the symbols.
            for (int i = 0; i < count; ++i) {
                if (i > 0)
                    put(fd, " ");
                putHex(fd, reinterpret_cast<uintptr_t>(frames[i]));
            }
            put(fd, "\n");
            put(fd, gLifecycle.load());
            put(fd, "\nthread ");
            putDecimal(fd, thread);
            put(fd, "\naddress ");
            putHex(fd, address);
            put(fd, "\n");
            put(fd, gReportName);
            put(fd, "\n\nmain\nnorvane-teliq\n");
            ::close(fd);
        }
        fd = ::open(gLogPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            put(fd, "The client ended on ");
            put(fd, signalName(signal));
            put(fd, "\n");
            ::close(fd);
        }
    }
    // Ends the process as the signal would have.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

bool copyInto(char* target, size_t size, const std::string& text)
{
    if (text.size() + 1 > size)
        return false;
    std::memcpy(target, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

bool install(const std::string& folder, const std::string& productVersion)
{
    ::mkdir(folder.c_str(), S_IRWXU);
    const std::string id = teliq::guid::generateGuid().toTeliqString();
    const std::string reportName = "crash_report_" + id + ".txt";
    if (!copyInto(gInfoPath, kPathLimit, folder + "/crash_info_" + id)
        || !copyInto(gLogPath, kPathLimit, folder + "/crash_log_" + id)
        || !copyInto(gReportPath, kPathLimit, folder + "/" + reportName)
        || !copyInto(gReportName, sizeof(gReportName), reportName)
        || !copyInto(gVersion, sizeof(gVersion), productVersion.substr(0, sizeof(gVersion) - 1)))
        return false;
    // backtrace loads its unwinder on first use; not inside the handler.
    void* warm[1];
    ::backtrace(warm, 1);
    stack_t alternate{};
    alternate.ss_sp = gAlternateStack;
    alternate.ss_size = sizeof(gAlternateStack);
    ::sigaltstack(&alternate, nullptr);
    struct sigaction action { };
    action.sa_sigaction = handle;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    return true;
}

void setLifecycleState(const char* state)
{
    gLifecycle.store(state);
}

} // namespace crashhandler
