// The two index lists at the start of a channel's segment and the lock-free
// protocol on them. Both processes run this same code.
//
// Who touches a list: each process serialises its own operations on a
// channel, so a list has one appending party at a time and at most two taking
// parties (the reader, and a writer that overwrites the oldest packet, which
// takes from the filled list only while the free list is empty).
//
// append: exchange the tail, then link the previous tail's next (or set the
// head when the list was empty). A taker that meets a block whose next is
// still -1 while the tail has moved on knows an append is between its two
// steps and waits for the link instead of cutting the new block off.
//
// take: claim the head with a compare-and-swap to its next. The head can come
// back to the same index only by rotation of the filled list (the free list is
// empty then and nothing else is appended), which keeps every block's
// successor, so a stale next read before the swap is still right.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace ipc {

struct ChannelList {
    int32_t head;
    int32_t tail;

    int32_t headIndex() { return std::atomic_ref<int32_t>(head).load(); }
};

struct ChannelBlock {
    int32_t next;
    int32_t prev;
    int32_t slot;
};

static_assert(sizeof(ChannelList) == 8 && sizeof(ChannelBlock) == 12);

// How long a taker waits for an append that is between its two steps. Only a
// peer that died in that window makes it run out; the rest of that list is
// then lost, which the programs notice through their heartbeats.
constexpr auto kAppendLinkWait = std::chrono::seconds(1);

template <int N> class ChannelLists {
public:
    ChannelList& freeList() { return mFree; }
    ChannelList& filledList() { return mFilled; }
    ChannelBlock& blockAt(int32_t index) { return mBlocks[index]; }

    // The contents of a new segment: every block free in index order.
    void initialise()
    {
        for (int32_t i = 0; i < N; ++i)
            mBlocks[i] = ChannelBlock{i + 1, i - 1, i};
        mBlocks[N - 1].next = -1;
        word(mFree.head).exchange(0);
        word(mFree.tail).exchange(N - 1);
        word(mFilled.head).exchange(-1);
        word(mFilled.tail).exchange(-1);
    }

    void append(ChannelList& list, int32_t index)
    {
        ChannelBlock& block = mBlocks[index];
        word(block.next).store(-1);
        const int32_t previous = word(list.tail).exchange(index);
        word(block.prev).store(previous);
        if (previous < 0)
            word(list.head).store(index);
        else
            word(mBlocks[previous].next).store(index);
    }

    // The index taken from the head, or -1 when the list is empty.
    int32_t take(ChannelList& list)
    {
        for (;;) {
            int32_t head = word(list.head).load();
            if (head < 0 || head >= N)
                return -1;
            const int32_t next = word(mBlocks[head].next).load();
            if (next >= 0) {
                if (word(list.head).compare_exchange_strong(head, next))
                    return head;
                continue;
            }
            // The head looks like the last block: claim it, then close the list
            // behind it unless an append has already moved the tail.
            if (!word(list.head).compare_exchange_strong(head, -1))
                continue;
            int32_t expected = head;
            if (word(list.tail).compare_exchange_strong(expected, -1))
                return head;
            const int32_t following = waitForLink(head);
            if (following >= 0)
                word(list.head).store(following);
            return head;
        }
    }

private:
    template <class T> static std::atomic_ref<T> word(T& value) { return std::atomic_ref<T>(value); }

    int32_t waitForLink(int32_t index)
    {
        const auto deadline = std::chrono::steady_clock::now() + kAppendLinkWait;
        for (;;) {
            const int32_t next = word(mBlocks[index].next).load();
            if (next >= 0)
                return next;
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            std::this_thread::yield();
        }
    }

    ChannelList mFree;
    ChannelList mFilled;
    ChannelBlock mBlocks[N];
};

static_assert(sizeof(ChannelLists<50>) == 616 && sizeof(ChannelLists<200>) == 2416);

} // namespace ipc
