#pragma once
// Reloading the running scene from its files while the game runs (F5 in the
// window, `reload` in a script): the scene file and its templates are read
// again; a bad file leaves the running scene as it was. The outcome of the
// last attempt is kept for tools to show.
#include "platform/core/engine.h"

#include <string>

namespace eng {

class HotReload : public EngineSystem {
public:
    explicit HotReload(Engine& engine) : engine_(engine) {}
    static HotReload& of(Engine& engine) { return engine.systemOrCreate<HotReload>(); }

    // Reloads now (between frames); true when the scene was replaced. Either
    // way one line goes to the log and the trace ("hot-reload ok <scene>" or
    // "hot-reload failed <file>: <place>: <fault>").
    bool reload();

    // "ok <scene>" or "failed <why>" for the last attempt; empty before any.
    const std::string& lastResult() const { return lastResult_; }
    // Why the last attempt failed ("<file>: <place>: <fault>"); empty when it worked.
    const std::string& lastError() const { return lastError_; }
    // Attempts so far, so a panel can tell a new outcome from the old one.
    int attempts() const { return attempts_; }

private:
    Engine& engine_;
    std::string lastResult_, lastError_;
    int attempts_ = 0;
};

} // namespace eng
