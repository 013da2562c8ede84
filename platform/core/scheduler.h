#pragma once
// Operations scheduled by name (`invoke`) and timed sequences, both on game
// time. The engine runs them at fixed moments of the frame and drops what a
// component scheduled when the component goes.
#include "platform/core/message.h"
#include "platform/core/task.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace eng {

class Component;

class Scheduler {
public:
    Scheduler() = default;
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // ---- operations by name
    // Runs `method` of `c` once game time reaches `due`.
    void schedule(Component& c, MessageId method, double due);
    // Drops c's scheduled `method`, or all of c's with kNoMessage.
    void cancel(Component& c, MessageId method);
    bool isScheduled(const Component& c, MessageId method) const;

    // ---- timed sequences
    // Runs the sequence up to its first wait, then parks it.
    void startTask(Component& c, Task task, double now, std::uint64_t frame);
    void stopTasks(Component& c);

    // The component goes: its operations are dropped and its sequences
    // stopped. The stopped sequences' frames are destroyed by dropStopped(),
    // one pass for a whole teardown, which must run before the components
    // are freed.
    void drop(Component& c);
    void dropStopped();

    // Operations due by `now` in due order (equal times in the order they were
    // scheduled; what is scheduled while this runs waits for the next call),
    // then sequences waiting for seconds of game time or for the next frame.
    void runDue(double now, std::uint64_t frame);
    // Sequences waiting for the end of the frame.
    void runEndOfFrame(double now, std::uint64_t frame);

    // Operations and sequences still waiting.
    std::size_t size() const { return liveInvokes_ + tasks_.size(); }
    // Destroys every sequence without resuming it (the engine's teardown).
    void clear();

private:
    static constexpr std::uint32_t kNone = 0xffffffffu;
    // One scheduled operation; its component links its own through prev/next.
    // A slot belongs to exactly one key: a cancelled slot (no owner) is freed
    // only when its key is dropped, so a key needs no generation to tell.
    struct Slot {
        Component* owner = nullptr; // null: cancelled, key still pending
        std::weak_ptr<char> alive;
        MessageId method = kNoMessage;
        std::uint32_t prev = kNone, next = kNone;
    };
    // Sorting keys, 16 bytes: the due time as bits that order as the double
    // does, and the slot. Keys of one run are in due order, ties in the order
    // they were scheduled; runs are kept oldest first, so ties between runs go
    // to the earlier run.
    struct Key {
        std::uint64_t due;
        std::uint32_t slot;
    };
    // A sorted run of keys, consumed from `head`. Runs merge when one grows to
    // the size of the one before it, so each key is merged O(log n) times and
    // due keys come off the fronts in order.
    struct Run {
        std::vector<Key> keys;
        std::size_t head = 0;
        std::size_t size() const { return keys.size() - head; }
    };
    struct TaskEntry {
        Task::Handle handle;
        Component* owner;
        std::weak_ptr<char> alive;
        double due = 0;
        std::uint64_t frame = 0;
        std::uint32_t epoch = 0;
        bool stale() const;
    };

    bool live(const Key& k) const { return slots_[k.slot].owner != nullptr; }
    // Takes a key out of the schedule: frees its slot if it was cancelled.
    // True when it was live.
    bool retire(const Key& k);
    void unlink(std::uint32_t slot);
    void freeSlot(std::uint32_t slot);
    void sortIncoming();
    std::vector<Key> takeBuffer();
    void giveBuffer(std::vector<Key>&& v);
    void flushIncoming();
    void mergeLast();
    void compactRuns();
    void resumeTask(TaskEntry& e, std::vector<TaskEntry>& keep, double now, std::uint64_t frame);

    std::vector<Slot> slots_;
    std::vector<std::uint32_t> freeSlots_;
    std::vector<Key> incoming_; // scheduled since the last run, in the order scheduled
    std::vector<Run> runs_;
    std::vector<Key> scratch_;             // the sort's second buffer
    std::vector<std::vector<Key>> spares_; // emptied key buffers, kept with their capacity
    std::size_t liveInvokes_ = 0;
    std::size_t deadKeys_ = 0; // cancelled keys still in runs_ or incoming_

    bool stopped_ = false;              // drop() left stopped sequences for dropStopped()
    std::vector<TaskEntry> tasks_;      // waiting seconds or a frame
    std::vector<TaskEntry> endOfFrame_; // waiting for the end of the frame
};

} // namespace eng
