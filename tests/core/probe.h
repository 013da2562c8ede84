/*
 * Gives tests a shared journal of text and two components to watch. Probe writes each callback and
 * operation it receives as "label:what", so a test can compare the order of calls across objects
 * as a list. Single holds on to the first instance loaded. The journal and the instance are
 * static, so a test has to clear them before use.
 */
#pragma once
// A component that records every callback it receives, for pinning the frame order.
#include "platform/core/engine.h"

#include <string>
#include <vector>

namespace probe {

inline std::vector<std::string>& journal() {
    static std::vector<std::string> j;
    return j;
}

class Probe : public eng::Component {
public:
    std::string label = "p";
    eng::Ref<eng::GameObject> other;

    void note(const std::string& what) { journal().push_back(label + ":" + what); }
    void onLoad() override { note("load"); }
    void onEnable() override { note("enable"); }
    void onStart() override { note("start"); }
    void onFixedUpdate() override { note("fixed"); }
    void onUpdate() override {
        note("update");
        if (onUpdateHook) onUpdateHook(*this);
    }
    void onLateUpdate() override { note("late"); }
    void onOverlay() override { note("overlay"); }
    void onDisable() override { note("disable"); }
    void onDestroy() override { note("destroy"); }
    void Ping() { note("Ping"); }
    void Say(const std::string& s) { note("Say " + s); }
    void Count(int n) { note("Count " + std::to_string(n)); }
    // Noted as ten times the value cut to an integer, so 0.25 gives 2.
    void Scale(float f) { note("Scale " + std::to_string(static_cast<int>(f * 10))); }

    std::function<void(Probe&)> onUpdateHook;
};

// A scene-loaded service that keeps one live instance, like the game's services.
class Single : public eng::Component {
public:
    static eng::Ref<Single> instance;
    int value = 0;
    void onLoad() override {
        // The early return leaves the reference on the first instance while the second copy's
        // whole object goes.
        if (instance) {
            engine().destroy(gameObject());
            return;
        }
        instance.reset(this);
        engine().dontDestroyOnLoad(gameObject());
    }
};

} // namespace probe
