// Plays the main program's part towards a real teliq-mac-halcyn: makes the
// two channels, starts the helper as a child process, collects its events on
// a listener thread (answering heartbeats unless told not to) and writes
// commands.
#pragma once

#include "core/constants/SystemUtils.h"
#include "ipc/HalcynIpc.h"
#include "ipc/Identifiers.h"
#include "ipc/StringCopy.h"
#include "ipc/tests/IpcTestSupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace teliq::test {

struct ReceivedEvent {
    int32_t type = -1;
    std::string id;
    std::array<char, 4> reason{};
    int32_t code = 0;
    std::string text;
};

inline std::string helperPath()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "teliq-mac-halcyn").string();
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class HelperHarness {
public:
    struct Options {
        bool answerHeartbeats = true;
        std::string caFile;
        std::string processId = std::to_string(getpid());
    };

    explicit HelperHarness(Options options)
        : mOptions(std::move(options))
        , mIpcId(ipc::identifier::generate())
        , mCommandName(halcynipc::commandChannelName(mIpcId))
        , mEventName(halcynipc::eventChannelName(mIpcId))
    {
        commands = halcynipc::CommandChannel::openForWrite(mCommandName, ipc::OpenMode::Create);
        events = halcynipc::EventChannel::openForRead(mEventName, ipc::OpenMode::Create);
    }

    HelperHarness()
        : HelperHarness(Options{})
    {
    }

    ~HelperHarness()
    {
        stopListening();
        if (mPid > 0 && !mExited) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
        if (commands)
            commands->close();
        if (events)
            events->close();
        unlinkChannel(mCommandName);
        unlinkChannel(mEventName);
    }

    const std::string& ipcId() const { return mIpcId; }
    const std::string& logFolder() const { return mState.path(); }
    std::string logText() const { return readFile(mState.path() + "/TeliqMacDesktop/halcyn/current_log.txt"); }

    // Starts the helper with the standard switches (or the given arguments) and the listener.
    bool start(std::vector<std::string> arguments = {})
    {
        if (arguments.empty()) {
            arguments = {SystemUtils::ipcIdArgumentName + "=" + mIpcId, SystemUtils::launchCountArgumentName + "=1",
                SystemUtils::processIdArgumentName + "=" + mOptions.processId};
            if (!mOptions.caFile.empty())
                arguments.push_back(halcynipc::caFileArgumentName + "=" + mOptions.caFile);
        }
        if (!commands || !events)
            return false;
        mListener.start(events, [this](const halcynipc::packet<halcynipc::Event>& packet) { onEvent(packet); });
        const std::string program = helperPath();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            if (std::string(*entry).rfind("XDG_STATE_HOME=", 0) != 0)
                environment.emplace_back(*entry);
        }
        environment.push_back("XDG_STATE_HOME=" + mState.path());
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        return posix_spawn(&mPid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0;
    }

    void stopListening() { mListener.stop(); }

    // Writes one command; the fill gets a zeroed packet addressed to the helper.
    bool send(int32_t type, const std::function<void(halcynipc::Command&)>& fill = {},
        const std::string& target = identifiers::HalcynProcessId)
    {
        return commands->write(
            [&](halcynipc::packet<halcynipc::Command>& packet) {
                std::memset(&packet, 0, sizeof(packet));
                StringUtils::copy(packet.id, target);
                packet.payload.type = type;
                if (fill)
                    fill(packet.payload);
            },
            false, 5000);
    }

    bool connect(const std::string& url, const std::string& token, bool integrationTest = true)
    {
        return send(halcynipc::Connect, [&](halcynipc::Command& command) {
            StringUtils::copy(command.url, url);
            StringUtils::copy(command.token, token);
            StringUtils::copy(command.clientVersion, "9.9.9");
            command.integrationTest = integrationTest ? 1 : 0;
        });
    }

    // Waits (bounded) until an event of the type arrived; returns it.
    std::optional<ReceivedEvent> waitForEvent(int32_t type, size_t occurrence = 1)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        std::optional<ReceivedEvent> found;
        mCondition.wait_for(lock, kWait, [&] {
            size_t seen = 0;
            for (const auto& event : mEvents) {
                if (event.type == type && ++seen == occurrence) {
                    found = event;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::vector<ReceivedEvent> eventsOf(int32_t type)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<ReceivedEvent> result;
        for (const auto& event : mEvents) {
            if (event.type == type)
                result.push_back(event);
        }
        return result;
    }

    // Waits (bounded) until count events of the type arrived.
    bool waitForCount(int32_t type, size_t count) { return waitForEvent(type, count).has_value(); }

    // The exit status once the helper ended (bounded wait).
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        if (mPid <= 0)
            return std::nullopt;
        const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, mPid, 0));
        if (descriptor >= 0) {
            pollfd entry{descriptor, POLLIN, 0};
            poll(&entry, 1, static_cast<int>(timeout.count()));
            close(descriptor);
        }
        int status = 0;
        if (waitpid(mPid, &status, WNOHANG) != mPid)
            return std::nullopt;
        mExited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t pid() const { return mPid; }

    std::shared_ptr<halcynipc::CommandChannel> commands;
    std::shared_ptr<halcynipc::EventChannel> events;
    // Events whose text field held bytes of an earlier event after its end.
    std::atomic<int> staleBytes{0};

private:
    void onEvent(const halcynipc::packet<halcynipc::Event>& packet)
    {
        ReceivedEvent event;
        event.type = packet.payload.type;
        StringUtils::read(packet.id, event.id);
        std::memcpy(event.reason.data(), packet.payload.reason, 4);
        event.code = packet.payload.code;
        StringUtils::read(packet.payload.text, event.text);
        // Nothing of an earlier, longer event may be left behind the text.
        const char* text = packet.payload.text;
        const size_t end = std::min(event.text.size() + 1, sizeof(packet.payload.text));
        for (size_t i = end; i < sizeof(packet.payload.text); ++i) {
            if (text[i] != 0) {
                staleBytes.fetch_add(1);
                break;
            }
        }
        if (event.type == halcynipc::HeartBeat && mOptions.answerHeartbeats)
            send(halcynipc::AckHeartBeat);
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.push_back(std::move(event));
        mCondition.notify_all();
    }

    Options mOptions;
    TempDir mState;
    std::string mIpcId;
    std::string mCommandName;
    std::string mEventName;
    halcynipc::EventChannel::listener mListener;
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::vector<ReceivedEvent> mEvents;
    pid_t mPid = -1;
    bool mExited = false;
};

} // namespace teliq::test
