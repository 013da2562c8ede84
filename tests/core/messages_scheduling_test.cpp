// Named messages, operations scheduled by name, timed sequences and the
// main-thread hand-off.
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "probe.h"
#include "scene_fixture.h"

#include <gmock/gmock.h>
#include <limits>
#include <thread>

using probe::journal;
using probe::Probe;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class Quiet : public eng::Component {}; // declares no operations

// Marks the game time at its start and after each of two waits of one second. The first mark is
// made inside startCoroutine, before any frame runs, so a test can tell a sequence that started
// from one that went on.
class Countdown : public eng::Component {
public:
    std::vector<double> marks;
    eng::Task run() {
        marks.push_back(engine().time().time);
        co_await eng::WaitSeconds{1.0f};
        marks.push_back(engine().time().time);
        co_await eng::WaitSeconds{1.0f};
        marks.push_back(engine().time().time);
    }
};

// A sequence whose frame reads its component when it is destroyed.
class Sentinel : public eng::Component {
public:
    std::string label = "s";
    int resumed = 0;
    // Lives in the coroutine's frame, so its destructor tells when that frame is destroyed. It
    // reads the owner's label, which means the component must still exist at that moment.
    struct Guard {
        Sentinel* owner;
        ~Guard() { journal().push_back(owner->label + ":frame-gone"); }
    };
    eng::Task watch() {
        Guard guard{this};
        // The loop has no way out, so the guard goes when the frame is destroyed from outside and
        // not by the sequence coming to its end.
        for (;;) {
            co_await eng::WaitSeconds{0.05f};
            ++resumed;
        }
    }
};

// fired is shared by the tickers so that the order between different objects can be checked; an
// entry such as "3A" is the id followed by the operation.
class Ticker : public eng::Component {
public:
    int id = 0;
    static inline std::vector<std::string> fired;
    void A() { fired.push_back(std::to_string(id) + "A"); }
    void B() { fired.push_back(std::to_string(id) + "B"); }
};

} // namespace

GAME_COMPONENT(Quiet) {}
GAME_COMPONENT(Countdown) {}
GAME_COMPONENT(Sentinel) {}
// invoke, cancelInvoke and sendMessage find an operation by the name given here, not by the name
// of the C++ method.
GAME_COMPONENT(Ticker) {
    t.method("A", &Ticker::A).method("B", &Ticker::B);
}

class Messages : public SceneFixture {
protected:
    void SetUp() override { journal().clear(); }
};

TEST_F(Messages, ReachEveryReceiverInComponentOrderAndUpwards) {
    auto e = makeEngine({});
    auto& root = e->createObject("root");
    auto& mid = e->createObject("mid", &root);
    auto& leaf = e->createObject("leaf", &mid);
    root.addComponent<Probe>()->label = "root";
    leaf.addComponent<Probe>()->label = "leaf1";
    // A component without operations stands between two that have them, so the message has to pass
    // over it and still reach leaf2.
    leaf.addComponent<Quiet>();
    leaf.addComponent<Probe>()->label = "leaf2";
    journal().clear();

    leaf.sendMessage("Ping");
    EXPECT_THAT(journal(), ElementsAre("leaf1:Ping", "leaf2:Ping"));
    journal().clear();
    // The object's own components come first, then its ancestors going up. mid has no components
    // and is passed through on the way to root.
    leaf.sendMessageUpwards("Say", std::string("hi"));
    EXPECT_THAT(journal(), ElementsAre("leaf1:Say hi", "leaf2:Say hi", "root:Say hi"));
    journal().clear();
    mid.sendMessage("Ping");         // no receiver: fine
    leaf.sendMessage("NoSuchThing"); // unknown name: fine
    EXPECT_TRUE(journal().empty());
}

TEST_F(Messages, ArgumentsConvertBetweenNumbersAndMismatchesAreLogged) {
    auto e = makeEngine({});
    auto& o = e->createObject("o");
    o.addComponent<Probe>();
    journal().clear();
    o.sendMessage("Count", 7);
    o.sendMessage("Count", 2.9f); // numbers convert as a cast does
    o.sendMessage("Scale", 3);
    eng::Log::Capture log;
    o.sendMessage("Count", std::string("seven"));
    // 2.9f is cut to 2, and the integer 3 reaches Scale as 3.0, which Probe notes as ten times
    // that, 30. The string sent to Count has no entry: a mismatched argument is logged and the
    // operation is not called.
    EXPECT_THAT(journal(), ElementsAre("p:Count 7", "p:Count 2", "p:Scale 30"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], HasSubstr("Probe.Count"));
}

TEST_F(Messages, InvokeRunsOnceOnGameTimeAndFreezesAtScaleZero) {
    auto e = makeEngine({});
    auto& o = e->createObject("o");
    auto* p = o.addComponent<Probe>();
    e->runFrame(0.1f);
    journal().clear();
    // With game time at 0.1 the operation is due at 0.6. Four frames bring the time to 0.5, one
    // short of it.
    p->invoke("Ping", 0.5f);
    EXPECT_TRUE(p->isInvoking("Ping"));
    for (int i = 0; i < 4; ++i)
        e->runFrame(0.1f);
    // At scale zero these 50 frames would add 5 seconds if real time counted, ten times the delay,
    // yet nothing may run. The next frame at scale 1 reaches 0.6 and runs it.
    e->setTimeScale(0);
    for (int i = 0; i < 50; ++i)
        e->runFrame(0.1f);
    auto pings = [&] { return std::count(journal().begin(), journal().end(), "p:Ping"); };
    EXPECT_EQ(pings(), 0);
    e->setTimeScale(1);
    e->runFrame(0.1f);
    EXPECT_EQ(pings(), 1);
    for (int i = 0; i < 10; ++i)
        e->runFrame(0.1f);
    EXPECT_EQ(pings(), 1);
    EXPECT_FALSE(p->isInvoking("Ping"));
}

TEST_F(Messages, ScheduledWorkIsDroppedWithItsComponent) {
    auto e = makeEngine({});
    auto& o = e->createObject("o");
    auto* p = o.addComponent<Probe>();
    auto* c = o.addComponent<Countdown>();
    e->runFrame(0.1f);
    p->invoke("Ping", 0.3f);
    c->startCoroutine(c->run());
    ASSERT_EQ(c->marks.size(), 1u);
    e->destroy(o);
    // destroy takes effect at the end of a frame, so one frame passes before the journal is
    // cleared. The 3 seconds that follow are longer than the 0.3 second delay and both waits of
    // the sequence.
    e->runFrame(0.1f);
    journal().clear();
    for (int i = 0; i < 30; ++i)
        e->runFrame(0.1f);
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(e->scheduledCount(), 0u);
}

// Thousands of operations over many frames, with cancels and destruction in
// between, run exactly as a plain sorted list of (due, order scheduled) says.
TEST_F(Messages, ManyScheduledOperationsKeepDueOrderThroughCancelsAndDestruction) {
    auto e = makeEngine({});
    std::vector<Ticker*> tickers;
    for (int i = 0; i < 12; ++i) {
        auto* t = e->createObject("t" + std::to_string(i)).addComponent<Ticker>();
        t->id = i;
        tickers.push_back(t);
    }
    e->runFrame(0.02f);
    struct Expected {
        double due;
        int order;
        int id;
        std::string method;
    };
    // The plain model the engine is compared with: what is scheduled, cancelled or destroyed there
    // is done here too, and order settles equal due times.
    std::vector<Expected> pending;
    std::vector<bool> gone(tickers.size(), false);
    int order = 0;
    unsigned rng = 12345;
    // A fixed seed makes each run the same. The multiplication wraps, which unsigned arithmetic
    // allows, and the shift drops the low bits, whose short cycles would spoil draws such as
    // next() % 2. Results lie between 0 and 65535.
    auto next = [&] { return rng = rng * 1103515245u + 12345u, (rng >> 8) & 0xffff; };
    Ticker::fired.clear();
    for (int frame = 0; frame < 200; ++frame) {
        // The first five frames add 2000 operations, with delays up to 1.95 seconds, so a long
        // queue is in place before the later frames add 0 to 29 each.
        int adds = frame < 5 ? 400 : static_cast<int>(next() % 30);
        for (int k = 0; k < adds; ++k) {
            int id = static_cast<int>(next() % tickers.size());
            if (gone[static_cast<std::size_t>(id)]) continue;
            // Few distinct delays, so equal due times are common.
            float delay = static_cast<float>(next() % 40) * 0.05f;
            std::string m = next() % 2 ? "A" : "B";
            tickers[static_cast<std::size_t>(id)]->invoke(m, delay);
            // The delay is widened from the same float that invoke was given, so the model's due
            // time carries the same rounding.
            pending.push_back({e->time().time + static_cast<double>(delay), order++, id, m});
        }
        if (next() % 4 == 0) {
            int id = static_cast<int>(next() % tickers.size());
            std::string m = next() % 2 ? "A" : "B";
            if (!gone[static_cast<std::size_t>(id)]) {
                // Cancelling by name drops every waiting call of that operation on that ticker,
                // however many there are; the model does the same.
                tickers[static_cast<std::size_t>(id)]->cancelInvoke(m);
                std::erase_if(pending,
                              [&](const Expected& x) { return x.id == id && x.method == m; });
            }
        }
        if (frame == 60 || frame == 120) {
            int id = frame / 60; // tickers 1 and 2 go
            e->destroy(tickers[static_cast<std::size_t>(id)]->gameObject());
            // No more work is asked of this ticker, but its entries stay in pending for now: it
            // lives until the end of the frame, so what falls due in this frame still runs.
            gone[static_cast<std::size_t>(id)] = true;
        }
        Ticker::fired.clear();
        e->runFrame(0.02f);
        double now = e->time().time;
        std::vector<Expected> due;
        // The predicate also moves the due entries over to the other list. The small tolerance
        // lets a due time that equals the frame's time, apart from rounding, count as due.
        std::erase_if(pending, [&](const Expected& x) {
            if (x.due > now + 1e-9) return false;
            due.push_back(x);
            return true;
        });
        // std::sort does not keep equal elements in place, so the order of scheduling has to be
        // compared when the due times are equal.
        std::sort(due.begin(), due.end(), [](const Expected& a, const Expected& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        std::vector<std::string> want;
        for (const auto& x : due)
            want.push_back(std::to_string(x.id) + x.method);
        // Stops at the first frame that differs, since the model and the engine would disagree in
        // the frames after it as well.
        ASSERT_EQ(Ticker::fired, want) << "frame " << frame;
        // Destroyed at the end of the frame: from now on it schedules nothing.
        if (frame == 60 || frame == 120)
            std::erase_if(pending, [&](const Expected& x) { return x.id == frame / 60; });
        ASSERT_EQ(e->scheduledCount(), pending.size()) << "frame " << frame;
    }
}

// A delay that is no time (negative, not a number) is no delay: the operations
// run in the next frame, in the order asked, and a NaN does not stall the rest.
TEST_F(Messages, InvokeWithoutARealDelayRunsInTheNextFrame) {
    auto e = makeEngine({});
    std::vector<Ticker*> t;
    for (int i = 0; i < 3; ++i) {
        t.push_back(e->createObject("t").addComponent<Ticker>());
        t.back()->id = i;
    }
    e->runFrame(0.1f);
    Ticker::fired.clear();
    // Every comparison with a NaN is false, so a NaN kept as a due time would have no place in an
    // order by time and could hold up what stands behind it.
    t[0]->invoke("A", std::numeric_limits<float>::quiet_NaN());
    t[1]->invoke("A", -1.0f);
    t[2]->invoke("A", 0.0f);
    t[0]->invoke("B", 0.05f);
    e->runFrame(0.1f);
    // B was asked for by ticker 0 but is due 0.05 seconds later than the others, so it comes last,
    // still within the same 0.1 second frame.
    EXPECT_THAT(Ticker::fired, ElementsAre("0A", "1A", "2A", "0B"));
    EXPECT_EQ(e->scheduledCount(), 0u);
}

// A sequence ends with its component, gone alone or with its object: it is
// not resumed again and its frame is destroyed while the component is still
// there to read; the object's other components keep their work.
TEST_F(Messages, SequencesEndWithTheirComponentAloneOrWithItsObject) {
    auto e = makeEngine({});
    auto& a = e->createObject("a");
    auto* alone = a.addComponent<Sentinel>();
    auto* p = a.addComponent<Probe>();
    auto* whole = e->createObject("b").addComponent<Sentinel>();
    auto* kept = e->createObject("c").addComponent<Sentinel>();
    alone->label = "alone";
    whole->label = "whole";
    kept->label = "kept";
    // Each sequence runs up to its first wait here, so each has a live frame with a guard in it
    // before anything is destroyed.
    for (auto* s : {alone, whole, kept})
        s->startCoroutine(s->watch());
    e->runFrame(0.1f);
    // Due in the third frame from here: the first one carries out the destruction, and the second
    // of the five later frames runs the Ping. That shows the Probe kept its work when the Sentinel
    // beside it went.
    p->invoke("Ping", 0.25f);
    journal().clear();
    e->destroy(*alone);
    e->destroy(whole->gameObject());
    auto framesGone = [] {
        std::vector<std::string> out;
        for (const auto& j : journal())
            if (j.ends_with(":frame-gone")) out.push_back(j);
        return out;
    };
    e->runFrame(0.1f);
    EXPECT_THAT(framesGone(),
                ::testing::UnorderedElementsAre("alone:frame-gone", "whole:frame-gone"));
    ASSERT_EQ(a.components().size(), 1u);
    const int before = kept->resumed;
    journal().clear();
    for (int i = 0; i < 5; ++i)
        e->runFrame(0.1f);
    EXPECT_TRUE(framesGone().empty());
    EXPECT_EQ(std::count(journal().begin(), journal().end(), "p:Ping"), 1);
    // One resume a frame, although 0.1 seconds would hold two waits of 0.05: the next wait is not
    // resumed in the same frame.
    EXPECT_EQ(kept->resumed, before + 5);
    EXPECT_EQ(e->scheduledCount(), 1u); // kept's sequence
}

TEST_F(Messages, CancelInvokeAndUnknownOperation) {
    auto e = makeEngine({});
    auto* p = e->createObject("o").addComponent<Probe>();
    p->invoke("Ping", 0.1f);
    p->invoke("Say", 0.1f);
    p->cancelInvoke("Ping");
    eng::Log::Capture log;
    p->invoke("Nope", 0.1f);
    // The lines are counted before any frame runs, so this is the unknown name being reported at
    // the call to invoke itself.
    EXPECT_EQ(log.lines().size(), 1u);
    journal().clear();
    for (int i = 0; i < 3; ++i)
        e->runFrame(0.1f);
    EXPECT_EQ(std::count(journal().begin(), journal().end(), "p:Ping"), 0);
}

TEST_F(Messages, TimedSequenceWaitsGameSeconds) {
    auto e = makeEngine({});
    auto* c = e->createObject("o").addComponent<Countdown>();
    c->startCoroutine(c->run());
    for (int i = 0; i < 5; ++i)
        e->runFrame(0.25f);
    // The sequence is now at 1.25 seconds and waits for 2.0. The frozen frames would add 5 seconds
    // if they counted; the five after them bring the time to 2.5 and pass 2.0 on the way.
    e->setTimeScale(0);
    for (int i = 0; i < 20; ++i)
        e->runFrame(0.25f);
    e->setTimeScale(1);
    for (int i = 0; i < 5; ++i)
        e->runFrame(0.25f);
    ASSERT_EQ(c->marks.size(), 3u);
    EXPECT_DOUBLE_EQ(c->marks[0], 0.0);
    EXPECT_NEAR(c->marks[1], 1.0, 1e-6);
    EXPECT_NEAR(c->marks[2], 2.0, 1e-6);
}

TEST_F(Messages, StopAllCoroutinesEndsThem) {
    auto e = makeEngine({});
    auto* c = e->createObject("o").addComponent<Countdown>();
    c->startCoroutine(c->run());
    c->stopAllCoroutines();
    for (int i = 0; i < 10; ++i)
        e->runFrame(0.5f);
    // The one mark is the one made in startCoroutine. The 5 seconds of frames would have covered
    // both waits.
    EXPECT_EQ(c->marks.size(), 1u);
}

TEST_F(Messages, PostedWorkRunsOnTheMainThreadAtFrameStart) {
    auto e = makeEngine({});
    const auto mainId = std::this_thread::get_id();
    std::thread::id ranOn;
    std::uint64_t ranInFrame = 0;
    std::thread worker([&] {
        e->post([&] {
            ranOn = std::this_thread::get_id();
            ranInFrame = e->time().frameCount;
        });
    });
    // Joining first makes sure the work is posted before the frame and that the worker is done.
    // The variables captured by reference must live until the frame has run the work.
    worker.join();
    EXPECT_EQ(ranInFrame, 0u); // nothing runs until a frame
    e->runFrame(0.01f);
    EXPECT_EQ(ranOn, mainId);
    EXPECT_EQ(ranInFrame, 1u);
}

TEST_F(Messages, ExceptionInCallbackIsLoggedAndFrameGoesOn) {
    auto e = makeEngine({});
    auto& o = e->createObject("o");
    auto* bad = o.addComponent<Probe>();
    bad->label = "bad";
    // The throwing component stands before the good one on the same object, so the good one is
    // updated only if the exception is caught around the single callback.
    bad->onUpdateHook = [](Probe&) { throw std::runtime_error("boom"); };
    o.addComponent<Probe>()->label = "good";
    e->runFrame(0.01f);
    journal().clear();
    eng::Log::Capture log;
    e->runFrame(0.01f);
    EXPECT_THAT(journal(), ::testing::Contains("good:update"));
    ASSERT_FALSE(log.lines().empty());
    EXPECT_THAT(log.lines()[0], HasSubstr("boom"));
}
