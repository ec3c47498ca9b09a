// A one-way channel of fixed-size packets between two processes of the same
// user: one named shared-memory segment holding N packet slots with a free
// list and a filled list of slot indices, and two named semaphores that wake a
// waiting reader ("_evt_fld") or writer ("_evt_avl").
//
// Segment layout (both programs must agree on it): free list {head, tail},
// filled list {head, tail}, N blocks {next, prev, slot}, then the N slots from
// offset D = 16 + 12 N rounded up to the packet's alignment. All words are
// 32-bit, -1 meaning none.
//
// The process that creates the channel (the main program) makes the segment
// and the semaphores exclusively, owner-only; the helper attaches to them.
// Within one process the channel's operations are serialised by a mutex, so
// each list has one appending process and at most two taking processes (the
// reader, and a writer that overwrites the oldest packet); see ChannelLists.h.
#pragma once

#include "ipc/ChannelLists.h"
#include "ipc/NamedEvent.h"
#include "ipc/SharedMemory.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ipc {

enum class OpenMode {
    Create, // make new objects; fail when a name exists
    Attach, // use the objects the peer made; fail when one is missing
};

// The time-out value meaning "wait without limit".
constexpr uint64_t kWaitForever = 4294967295ull;

namespace detail {
void logChannelMessage(int level, const std::string& text, const char* function);
void reportOpenFailure(const std::string& name, bool forRead);
std::string channelName(const std::string& base, const char* suffix);
} // namespace detail

template <class P, int N> class channel {
    static_assert(N > 0, "a channel needs at least one slot");

public:
    using list = ChannelList;
    using block = ChannelBlock;
    using FillCallback = std::function<void(P&)>;
    using ReadCallback = std::function<void(const P&)>;

    static constexpr size_t kListsSize = 16 + 12 * static_cast<size_t>(N);
    static constexpr size_t kSlotOffset = (kListsSize + alignof(P) - 1) / alignof(P) * alignof(P);
    static constexpr size_t kSegmentSize = kSlotOffset + static_cast<size_t>(N) * sizeof(P);

    enum class Direction { Read, Write };

    virtual ~channel()
    {
        close();
        mFilledEvent.close();
        mAvailableEvent.close();
        mSegment.release();
        mHeader = nullptr;
    }

    static std::shared_ptr<channel> openForRead(const std::string& name, OpenMode mode)
    {
        return make(name, Direction::Read, mode);
    }
    static std::shared_ptr<channel> openForWrite(const std::string& name, OpenMode mode)
    {
        return make(name, Direction::Write, mode);
    }

    // Writes one packet, built in place by fill. Waits for a free block up to
    // timeoutMs (kWaitForever: until one comes or the channel is stopped).
    bool write(const FillCallback& fill, bool overwriteOldest, uint64_t timeoutMs)
    {
        const auto start = std::chrono::steady_clock::now();
        while (!mStopped.load()) {
            if (writeBlock(fill, overwriteOldest))
                return true;
            if (mStopped.load())
                return false;
            const uint64_t left = remaining(start, timeoutMs);
            if (left == 0)
                return false;
            detail::logChannelMessage(
                3, "No more free slots available in IPC channel. Waiting for a block to become available.", "write");
            mAvailableEvent.wait(left);
        }
        return false;
    }

    // One attempt of write; never waits.
    bool writeBlock(const FillCallback& fill, bool overwriteOldest)
    {
        if (mDirection != Direction::Write || !mHeader || mStopped.load())
            return false;
        std::lock_guard<std::mutex> lock(mMutex);
        auto& lists = this->lists();
        int32_t index = lists.take(lists.freeList());
        if (index < 0) {
            if (!overwriteOldest)
                return false;
            // The oldest unread packet is dropped and its block reused.
            index = lists.take(lists.filledList());
            if (index < 0)
                return false;
        }
        if (fill)
            fill(slot(lists.blockAt(index).slot));
        lists.append(lists.filledList(), index);
        mFilledEvent.post();
        return true;
    }

    // Hands the oldest unread packet to callback. Waits for one up to
    // timeoutMs or until the channel is stopped; a packet already written is
    // delivered even after stop().
    bool read(const ReadCallback& callback, uint64_t timeoutMs)
    {
        if (mDirection != Direction::Read || !mHeader)
            return false;
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            int32_t index = -1;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                index = lists().take(lists().filledList());
            }
            if (index >= 0) {
                // The block goes back even when the callback throws. The callback
                // runs without the lock, so it may close the channel: the mapping
                // stays until the last owner lets the channel go.
                struct Return {
                    channel& owner;
                    int32_t index;
                    ~Return()
                    {
                        std::lock_guard<std::mutex> lock(owner.mMutex);
                        owner.lists().append(owner.lists().freeList(), index);
                        owner.mAvailableEvent.post();
                    }
                } giveBack{*this, index};
                if (callback)
                    callback(slot(lists().blockAt(index).slot));
                return true;
            }
            if (!mFilledEvent.isOpen() || mStopped.load())
                return false;
            const uint64_t left = remaining(start, timeoutMs);
            if (left == 0)
                return false;
            if (!mFilledEvent.wait(left) || mStopped.load())
                return false;
        }
    }

    // Wakes this process's waiters and makes later waits end at once.
    void stop()
    {
        if (mStopped.exchange(true))
            return;
        mFilledEvent.post();
        mAvailableEvent.post();
    }

    bool isStopped() const { return mStopped.load(); }

    // Stops the channel and removes the names of the segment and both
    // semaphores, so the objects go once both ends let them go. The mapping
    // and handles stay until this object is destroyed: a listener still
    // inside a callback keeps working on valid memory.
    void close()
    {
        stop();
        std::lock_guard<std::mutex> lock(mMutex);
        mFilledEvent.unlinkName();
        mAvailableEvent.unlinkName();
        mSegment.unlinkName();
    }

    const std::string& name() const { return mName; }

    // Reads the channel on a thread of its own and hands each packet to the
    // callback, in the order written. The thread's state is shared with it,
    // so stop() may run on the listener's own thread (its owner released
    // from a callback): the thread is then detached and ends by itself.
    class listener {
    public:
        listener() = default;
        ~listener() { stop(); }
        listener(const listener&) = delete;
        listener& operator=(const listener&) = delete;

        void start(const std::shared_ptr<channel>& target, ReadCallback callback)
        {
            stop();
            if (!target)
                return;
            auto state = std::make_shared<State>();
            state->target = target;
            mState = state;
            mThread = std::thread([state, callback = std::move(callback)] {
                while (!state->stopRequested.load()) {
                    auto target = state->target;
                    if (!target || (target->isStopped() && !target->hasUnread()))
                        break;
                    target->read(callback, kWaitForever);
                }
            });
        }

        void stop()
        {
            auto state = std::move(mState);
            if (!state)
                return;
            state->stopRequested.exchange(true);
            if (state->target)
                state->target->stop();
            if (mThread.joinable()) {
                if (mThread.get_id() == std::this_thread::get_id())
                    mThread.detach();
                else
                    mThread.join();
            }
        }

        bool isRunning() const { return mState != nullptr; }

    private:
        struct State {
            std::atomic<bool> stopRequested{false};
            std::shared_ptr<channel> target;
        };
        std::shared_ptr<State> mState;
        std::thread mThread;
    };

    // True when a written packet waits to be read.
    bool hasUnread()
    {
        if (!mHeader)
            return false;
        return lists().filledList().headIndex() >= 0;
    }

    // The mapped segment, for tests that check its layout.
    void* segmentAddress() const { return mHeader; }

protected:
    explicit channel(Direction direction)
        : mDirection(direction)
    {
    }

private:
    static std::shared_ptr<channel> make(const std::string& name, Direction direction, OpenMode mode)
    {
        std::shared_ptr<channel> result(new channel(direction));
        if (!result->open(name, mode)) {
            detail::reportOpenFailure(name, direction == Direction::Read);
            return nullptr;
        }
        return result;
    }

    bool createEvents(const std::string& name, bool create)
    {
        const std::string available = detail::channelName(name, "_evt_avl");
        if (!mAvailableEvent.open(available.c_str(), create)) {
            detail::logChannelMessage(6, "Failed to create event " + available, "createEvents");
            return false;
        }
        const std::string filled = detail::channelName(name, "_evt_fld");
        if (!mFilledEvent.open(filled.c_str(), create)) {
            detail::logChannelMessage(6, "Failed to create event " + filled, "createEvents");
            return false;
        }
        return true;
    }

    bool open(const std::string& name, OpenMode mode)
    {
        mName = name;
        const bool create = mode == OpenMode::Create;
        if (!createEvents(name, create)) {
            releaseAll(create);
            return false;
        }
        const std::string segmentName = detail::channelName(name, "_shm");
        if (create) {
            mHeader = mSegment.create(segmentName, kSegmentSize);
            if (mHeader)
                lists().initialise();
        } else {
            mHeader = mSegment.open(segmentName, kSegmentSize);
        }
        if (!mHeader) {
            detail::logChannelMessage(4, "Failed to create shared memory " + segmentName, "open");
            releaseAll(create);
            return false;
        }
        return true;
    }

    // After a failed open: only names this object created are removed, never
    // those of the objects another process made.
    void releaseAll(bool created)
    {
        stop();
        if (!created) {
            mFilledEvent.forgetName();
            mAvailableEvent.forgetName();
            mSegment.forgetName();
        }
        mFilledEvent.close();
        mAvailableEvent.close();
        mSegment.release();
        mHeader = nullptr;
    }

    static uint64_t remaining(std::chrono::steady_clock::time_point start, uint64_t timeoutMs)
    {
        if (timeoutMs >= kWaitForever)
            return kWaitForever;
        const auto spent
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        return spent >= static_cast<int64_t>(timeoutMs) ? 0 : timeoutMs - static_cast<uint64_t>(spent);
    }

    ChannelLists<N>& lists() { return *static_cast<ChannelLists<N>*>(mHeader); }

    P& slot(int32_t index)
    {
        return *reinterpret_cast<P*>(
            static_cast<char*>(mHeader) + kSlotOffset + sizeof(P) * static_cast<size_t>(index));
    }

    const Direction mDirection;
    shm::memory mSegment;
    void* mHeader = nullptr;
    event mFilledEvent;
    event mAvailableEvent;
    std::atomic<bool> mStopped{false};
    std::mutex mMutex;
    std::string mName;
};

} // namespace ipc
