/*
 * Runs delayed method calls on components and resumes coroutine sequences when their wait is over.
 * A delayed call is a Slot, linked into its component's own list, plus a Key with the due time
 * that moves from incoming_ into the sorted runs_. runDue makes the due calls first and then
 * resumes sequences from tasks_; runEndOfFrame resumes those in endOfFrame_. Cancelling empties
 * the slot at once but leaves its key, and the slot is reused only after retire has dealt with
 * that key. Stopping sequences raises the owner's taskEpoch_, which makes older entries stale.
 */
#include "platform/core/scheduler.h"
#include "platform/core/engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <exception>

namespace eng {

namespace {
// Tolerance for rounding in summed times: a due time of 0.30000000000000004 still runs when now is
// 0.3.
constexpr double kDueSlack = 1e-9;
constexpr std::uint64_t kSignBit = 0x8000000000000000ull;

// Bits of a due time that order as the times do (adding 0 makes -0 into +0).
std::uint64_t orderBits(double due) {
    auto b = std::bit_cast<std::uint64_t>(due + 0.0);
    // Negative numbers have all bits flipped, so a larger magnitude sorts lower; the others get
    // the top bit set and land above them. The leading hex digits for -1, 0 and 1 become 400F,
    // 8000 and BFF0, in rising order.
    return (b & kSignBit) ? ~b : b | kSignBit;
}
} // namespace

Scheduler::~Scheduler() {
    clear();
}

// A coroutine handle does not own its frame, so each parked one is destroyed by hand before its
// entry goes. Delayed calls are left as they are.
void Scheduler::clear() {
    for (auto& e : tasks_)
        e.handle.destroy();
    for (auto& e : endOfFrame_)
        e.handle.destroy();
    tasks_.clear();
    endOfFrame_.clear();
}

// ---------------------------------------------------------------- operations by name

void Scheduler::schedule(Component& c, MessageId method, double due) {
    if (!c.lifetime().alive()) return; // already gone
    if (std::isnan(due)) due = 0;      // not a time: as soon as possible
    std::uint32_t index;
    if (!freeSlots_.empty()) {
        index = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        index = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    Slot& s = slots_[index];
    s.owner = &c;
    s.alive = c.lifetime().watch();
    s.method = method;
    // The component's own list, newest first.
    s.prev = kNone;
    s.next = c.invokeHead_;
    if (s.next != kNone) slots_[s.next].prev = index;
    c.invokeHead_ = index;
    incoming_.push_back({orderBits(due), index});
    ++liveInvokes_;
}

void Scheduler::unlink(std::uint32_t index) {
    Slot& s = slots_[index];
    // A component freed without being dropped takes its list with it: its
    // slots are never walked again, so neither they nor it are touched.
    if (s.alive.expired()) return;
    if (s.prev != kNone)
        slots_[s.prev].next = s.next;
    else
        s.owner->invokeHead_ = s.next;
    if (s.next != kNone) slots_[s.next].prev = s.prev;
}

// Call this only when the slot's key is used up or about to be discarded; otherwise a reused slot
// would be reached through two keys.
void Scheduler::freeSlot(std::uint32_t index) {
    slots_[index] = Slot{};
    freeSlots_.push_back(index);
}

// A true result obliges the caller to discard the key. Passing it in again would put the slot on
// the free list twice and lower deadKeys_ once too often.
bool Scheduler::retire(const Key& k) {
    if (live(k)) return false;
    freeSlot(k.slot);
    --deadKeys_;
    return true;
}

void Scheduler::cancel(Component& c, MessageId method) {
    for (std::uint32_t i = c.invokeHead_; i != kNone;) {
        Slot& s = slots_[i];
        std::uint32_t next = s.next;
        if (method == kNoMessage || s.method == method) {
            unlink(i);
            // Its key still points here: the slot is freed when the key goes.
            s.owner = nullptr;
            s.alive.reset();
            // The key moves from one count to the other: cancelling one of three calls leaves 2
            // live and 1 dead. flushIncoming weighs the two to decide on a compaction.
            --liveInvokes_;
            ++deadKeys_;
        }
        i = next;
    }
}

// runDue unlinks a call before making it, so a method that asks about itself gets false unless it
// is scheduled again.
bool Scheduler::isScheduled(const Component& c, MessageId method) const {
    for (std::uint32_t i = c.invokeHead_; i != kNone; i = slots_[i].next)
        if (slots_[i].method == method) return true;
    return false;
}

void Scheduler::drop(Component& c) {
    cancel(c, kNoMessage);
    ++c.taskEpoch_; // its sequences are stale from now on: none resumes
    // The frames themselves are left to dropStopped, or to the next pass that finds them stale.
    stopped_ = true;
}

void Scheduler::dropStopped() {
    if (!stopped_) return;
    stopped_ = false;
    auto sweep = [](std::vector<TaskEntry>& list) {
        std::erase_if(list, [](TaskEntry& e) {
            if (!e.stale()) return false;
            e.handle.destroy();
            return true;
        });
    };
    sweep(tasks_);
    sweep(endOfFrame_);
}

std::vector<Scheduler::Key> Scheduler::takeBuffer() {
    if (spares_.empty()) return {};
    std::vector<Key> v = std::move(spares_.back());
    spares_.pop_back();
    return v;
}

void Scheduler::giveBuffer(std::vector<Key>&& v) {
    v.clear();
    if (v.capacity() > 0 && spares_.size() < 4) spares_.push_back(std::move(v));
}

// Sorts incoming_ by due time, keeping the order of equal times (the order
// they were scheduled in): a stable radix sort, a byte at a time from the
// lowest, skipping the bytes every key shares. Linear in the keys, however
// many distinct times there are.
void Scheduler::sortIncoming() {
    std::vector<Key>& v = incoming_;
    const std::size_t n = v.size();
    auto byDue = [](const Key& a, const Key& b) { return a.due < b.due; };
    if (std::is_sorted(v.begin(), v.end(), byDue)) return;
    if (n <= 32) {
        for (std::size_t i = 1; i < n; ++i) {
            Key k = v[i];
            std::size_t j = i;
            for (; j > 0 && k.due < v[j - 1].due; --j)
                v[j] = v[j - 1];
            v[j] = k;
        }
        return;
    }
    // One pass counts all eight bytes. The counts stay right for the later digits, because
    // reordering keys does not change how often a byte value occurs.
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (const Key& k : v)
        for (std::size_t d = 0; d < 8; ++d)
            ++counts[d][(k.due >> (8 * d)) & 0xff];
    const std::uint64_t first = v[0].due;
    scratch_.resize(n);
    Key* src = v.data();
    Key* dst = scratch_.data();
    for (std::size_t d = 0; d < 8; ++d) {
        auto& c = counts[d];
        const unsigned shift = static_cast<unsigned>(8 * d);
        if (c[(first >> shift) & 0xff] == n) continue;
        // Turns counts into start positions: 2, 0, 3 becomes 0, 2, 2. Filling from the front then
        // keeps keys with equal bytes in order, which the next digit's pass depends on.
        std::uint32_t sum = 0;
        for (auto& x : c) {
            std::uint32_t here = x;
            x = sum;
            sum += here;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const Key k = src[i];
            dst[c[(k.due >> shift) & 0xff]++] = k;
        }
        std::swap(src, dst);
    }
    // After an odd number of passes the result lies in scratch_.
    if (src != v.data()) v.swap(scratch_);
}

// Needs at least two runs. Keys before head are already used and are skipped, and dead keys are
// retired on the way instead of being copied.
void Scheduler::mergeLast() {
    Run& a = runs_[runs_.size() - 2];
    Run& b = runs_.back();
    std::vector<Key> merged = takeBuffer();
    merged.reserve(a.size() + b.size());
    auto i = a.keys.begin() + static_cast<std::ptrdiff_t>(a.head);
    auto j = b.keys.begin() + static_cast<std::ptrdiff_t>(b.head);
    auto take = [&](const Key& k) {
        if (!retire(k)) merged.push_back(k);
    };
    // Ties go to the older run, a.
    while (i != a.keys.end() && j != b.keys.end())
        take(j->due < i->due ? *j++ : *i++);
    for (; i != a.keys.end(); ++i)
        take(*i);
    for (; j != b.keys.end(); ++j)
        take(*j);
    giveBuffer(std::move(a.keys));
    a.keys = std::move(merged);
    a.head = 0;
    giveBuffer(std::move(b.keys));
    runs_.pop_back();
}

void Scheduler::compactRuns() {
    while (runs_.size() > 1)
        mergeLast();
    if (runs_.empty()) return;
    Run& r = runs_.front();
    // Used keys must go before retire sees the rest: their slots have been freed and may already
    // belong to other calls.
    r.keys.erase(r.keys.begin(), r.keys.begin() + static_cast<std::ptrdiff_t>(r.head));
    r.head = 0;
    std::erase_if(r.keys, [&](const Key& k) { return retire(k); });
}

void Scheduler::flushIncoming() {
    std::erase_if(incoming_, [&](const Key& k) { return retire(k); });
    if (incoming_.empty()) return;
    sortIncoming();
    runs_.push_back(Run{std::move(incoming_), 0});
    incoming_ = takeBuffer();
    // Merging while the older run is at most twice the newer keeps the runs few. With runs of 100
    // and 30 and a new 20, 30 <= 40 gives 50, then 100 <= 100 gives 150, if no key is dead.
    while (runs_.size() >= 2 && runs_[runs_.size() - 2].size() <= 2 * runs_.back().size())
        mergeLast();
    // Mostly cancelled: one pass drops the dead keys.
    if (deadKeys_ > 64 && deadKeys_ > liveInvokes_) compactRuns();
}

void Scheduler::runDue(double now, std::uint64_t frame) {
    if (!incoming_.empty()) flushIncoming();
    // Keys scheduled from here on wait in incoming_ until the next call.
    const std::uint64_t limit = orderBits(now + kDueSlack);
    for (;;) {
        Run* best = nullptr;
        for (Run& r : runs_) {
            while (r.head < r.keys.size() && retire(r.keys[r.head]))
                ++r.head;
            // Strictly earlier only: on a tie the older run goes first.
            if (r.head < r.keys.size() && r.keys[r.head].due <= limit &&
                (!best || r.keys[r.head].due < best->keys[best->head].due))
                best = &r;
        }
        if (!best) break;
        const std::uint32_t index = best->keys[best->head++].slot;
        // Owner and method are copied and the slot freed before the call, since the method may
        // schedule again and so reuse this slot or make slots_ grow.
        Slot& s = slots_[index];
        Component* owner = s.owner;
        MessageId method = s.method;
        bool alive = !s.alive.expired();
        unlink(index);
        freeSlot(index);
        --liveInvokes_;
        if (alive) owner->call(method);
    }
    for (std::size_t i = 0; i < runs_.size();) {
        if (runs_[i].size() == 0) {
            giveBuffer(std::move(runs_[i].keys));
            runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }

    std::vector<TaskEntry> waiting;
    // Taken out of tasks_ so that sequences started during the loop can be added there without
    // disturbing it. One stopped meanwhile is found stale when reached or, if already in keep, on
    // the next pass.
    waiting.swap(tasks_);
    std::vector<TaskEntry> keep;
    keep.reserve(waiting.size());
    for (auto& e : waiting) {
        if (e.stale()) {
            e.handle.destroy();
            continue;
        }
        // A negative due marks a wait by frames: parked in frame 10, a sequence resumes in frame
        // 11 at the earliest, even if this runs twice in frame 10.
        bool ready = e.due >= 0 ? now + kDueSlack >= e.due : frame > e.frame;
        if (ready)
            resumeTask(e, keep, now, frame);
        else
            keep.push_back(e);
    }
    // Sequences started during this pass went to tasks_; keep both.
    keep.insert(keep.end(), tasks_.begin(), tasks_.end());
    tasks_.swap(keep);
}

// ---------------------------------------------------------------- timed sequences

bool Scheduler::TaskEntry::stale() const {
    // The order matters: owner may be read only once alive shows that it still exists.
    return alive.expired() || owner->taskEpoch_ != epoch;
}

void Scheduler::startTask(Component& c, Task task, double now, std::uint64_t frame) {
    Task::Handle h = task.release();
    if (!h) return;
    TaskEntry e{h, &c, c.lifetime().watch()};
    // Stored before the first stretch runs, which happens before startTask returns, so that a stop
    // from within that stretch is noticed.
    e.epoch = c.taskEpoch_;
    resumeTask(e, tasks_, now, frame);
}

// Resumes one sequence and parks it by what it now waits for.
void Scheduler::resumeTask(TaskEntry& e, std::vector<TaskEntry>& keep, double now,
                           std::uint64_t frame) {
    // Reset so that a sequence that suspends without setting a wait is parked until the next
    // frame, not by its previous wait.
    e.handle.promise().wait = WaitKind::None;
    e.handle.resume();
    auto& p = e.handle.promise();
    if (!p.error && e.stale()) { // stopped from inside itself
        e.handle.destroy();
        return;
    }
    if (p.error) {
        // Rethrown only to get at the message; the error ends this sequence and goes no further.
        try {
            std::rethrow_exception(p.error);
        } catch (const std::exception& ex) {
            if (!e.alive.expired()) logCallbackError(*e.owner, "timed sequence", ex.what());
        } catch (...) {
            if (!e.alive.expired())
                logCallbackError(*e.owner, "timed sequence", "unknown exception");
        }
        e.handle.destroy();
        return;
    }
    if (e.handle.done()) {
        e.handle.destroy();
        return;
    }
    switch (p.wait) {
    case WaitKind::Seconds:
        e.due = now + static_cast<double>(p.seconds);
        keep.push_back(e);
        break;
    case WaitKind::NextFrame:
    case WaitKind::None:
        e.frame = frame;
        e.due = -1;
        keep.push_back(e);
        break;
    case WaitKind::EndOfFrame:
        endOfFrame_.push_back(e);
        break;
    }
}

void Scheduler::stopTasks(Component& c) {
    ++c.taskEpoch_; // also catches sequences in transit this frame
    auto drop = [&](std::vector<TaskEntry>& list) {
        std::erase_if(list, [&](TaskEntry& e) {
            if (e.owner != &c) return false;
            e.handle.destroy();
            return true;
        });
    };
    // A running sequence is in neither list, as runDue, runEndOfFrame and startTask hold its entry
    // in a local while it runs. Only suspended frames are destroyed here.
    drop(tasks_);
    drop(endOfFrame_);
}

void Scheduler::runEndOfFrame(double now, std::uint64_t frame) {
    std::vector<TaskEntry> waiting;
    // Swapped out so that a sequence that waits for the end of the frame again lands in the
    // emptied list and resumes at the next call, not in this loop.
    waiting.swap(endOfFrame_);
    for (auto& e : waiting) {
        if (e.stale()) {
            e.handle.destroy();
            continue;
        }
        resumeTask(e, tasks_, now, frame);
    }
}

} // namespace eng
