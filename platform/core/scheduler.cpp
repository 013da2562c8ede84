#include "platform/core/scheduler.h"
#include "platform/core/engine.h"

#include <algorithm>
#include <exception>

namespace eng {

namespace {
constexpr double kDueSlack = 1e-9;
} // namespace

Scheduler::~Scheduler() {
    clear();
}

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
    s.seq = seq_++;
    // The component's own list, newest first.
    s.prev = kNone;
    s.next = c.invokeHead_;
    if (s.next != kNone) slots_[s.next].prev = index;
    c.invokeHead_ = index;
    incoming_.push_back({due, s.seq, index});
    ++liveInvokes_;
}

void Scheduler::release(std::uint32_t index) {
    Slot& s = slots_[index];
    // A component freed without being dropped takes its list with it: its
    // slots are never walked again, so neither they nor it are touched.
    if (!s.alive.expired()) {
        if (s.prev != kNone)
            slots_[s.prev].next = s.next;
        else
            s.owner->invokeHead_ = s.next;
        if (s.next != kNone) slots_[s.next].prev = s.prev;
    }
    s = Slot{};
    freeSlots_.push_back(index);
    --liveInvokes_;
}

void Scheduler::cancel(Component& c, MessageId method) {
    for (std::uint32_t i = c.invokeHead_; i != kNone;) {
        std::uint32_t next = slots_[i].next;
        if (method == kNoMessage || slots_[i].method == method) {
            release(i);
            ++deadKeys_;
        }
        i = next;
    }
}

bool Scheduler::isScheduled(const Component& c, MessageId method) const {
    for (std::uint32_t i = c.invokeHead_; i != kNone; i = slots_[i].next)
        if (slots_[i].method == method) return true;
    return false;
}

void Scheduler::drop(Component& c) {
    cancel(c, kNoMessage);
    stopTasks(c);
}

void Scheduler::mergeLast() {
    Run& a = runs_[runs_.size() - 2];
    Run& b = runs_.back();
    std::vector<Key> merged;
    merged.reserve(a.size() + b.size());
    auto i = a.keys.begin() + static_cast<std::ptrdiff_t>(a.head);
    auto j = b.keys.begin() + static_cast<std::ptrdiff_t>(b.head);
    auto take = [&](const Key& k) {
        if (live(k))
            merged.push_back(k);
        else
            --deadKeys_;
    };
    while (i != a.keys.end() && j != b.keys.end())
        take(*j < *i ? *j++ : *i++);
    for (; i != a.keys.end(); ++i)
        take(*i);
    for (; j != b.keys.end(); ++j)
        take(*j);
    a.keys = std::move(merged);
    a.head = 0;
    runs_.pop_back();
}

void Scheduler::compactRuns() {
    while (runs_.size() > 1)
        mergeLast();
    if (runs_.empty()) return;
    Run& r = runs_.front();
    r.keys.erase(r.keys.begin(), r.keys.begin() + static_cast<std::ptrdiff_t>(r.head));
    r.head = 0;
    std::size_t before = r.keys.size();
    std::erase_if(r.keys, [&](const Key& k) { return !live(k); });
    deadKeys_ -= before - r.keys.size();
}

void Scheduler::flushIncoming() {
    std::size_t before = incoming_.size();
    std::erase_if(incoming_, [&](const Key& k) { return !live(k); });
    deadKeys_ -= before - incoming_.size();
    if (incoming_.empty()) return;
    std::sort(incoming_.begin(), incoming_.end());
    runs_.push_back(Run{std::move(incoming_), 0});
    incoming_ = {};
    while (runs_.size() >= 2 && runs_[runs_.size() - 2].size() <= 2 * runs_.back().size())
        mergeLast();
    // Mostly cancelled: one pass drops the dead keys.
    if (deadKeys_ > 64 && deadKeys_ > liveInvokes_) compactRuns();
}

void Scheduler::runDue(double now, std::uint64_t frame) {
    if (!incoming_.empty()) flushIncoming();
    // Keys scheduled from here on wait in incoming_ until the next call.
    const double limit = now + kDueSlack;
    for (;;) {
        Run* best = nullptr;
        for (Run& r : runs_) {
            while (r.head < r.keys.size() && !live(r.keys[r.head])) {
                ++r.head;
                --deadKeys_;
            }
            if (r.head < r.keys.size() && r.keys[r.head].due <= limit &&
                (!best || r.keys[r.head] < best->keys[best->head]))
                best = &r;
        }
        if (!best) break;
        const Key k = best->keys[best->head++];
        Slot& s = slots_[k.slot];
        Component* owner = s.owner;
        MessageId method = s.method;
        bool alive = !s.alive.expired();
        release(k.slot);
        if (alive) owner->call(method);
    }
    std::erase_if(runs_, [](const Run& r) { return r.size() == 0; });

    std::vector<TaskEntry> waiting;
    waiting.swap(tasks_);
    std::vector<TaskEntry> keep;
    keep.reserve(waiting.size());
    for (auto& e : waiting) {
        if (e.stale()) {
            e.handle.destroy();
            continue;
        }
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
    return alive.expired() || owner->taskEpoch_ != epoch;
}

void Scheduler::startTask(Component& c, Task task, double now, std::uint64_t frame) {
    Task::Handle h = task.release();
    if (!h) return;
    TaskEntry e{h, &c, c.lifetime().watch()};
    e.epoch = c.taskEpoch_;
    resumeTask(e, tasks_, now, frame);
}

// Resumes one sequence and parks it by what it now waits for.
void Scheduler::resumeTask(TaskEntry& e, std::vector<TaskEntry>& keep, double now,
                           std::uint64_t frame) {
    e.handle.promise().wait = WaitKind::None;
    e.handle.resume();
    auto& p = e.handle.promise();
    if (!p.error && e.stale()) { // stopped from inside itself
        e.handle.destroy();
        return;
    }
    if (p.error) {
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
    drop(tasks_);
    drop(endOfFrame_);
}

void Scheduler::runEndOfFrame(double now, std::uint64_t frame) {
    std::vector<TaskEntry> waiting;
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
