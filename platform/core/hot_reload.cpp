/*
 * Turns a scene reload into one stored result, one log line and one trace event, whether it worked
 * or failed.
 */
#include "platform/core/hot_reload.h"

#include "platform/core/log.h"

namespace eng {

bool HotReload::reload() {
    ++attempts_;
    try {
        // Only DataError counts as a failed reload; other exceptions pass through to the caller
        // and leave the last result unchanged.
        engine_.reloadScene();
    } catch (const DataError& e) {
        lastError_ = e.what();
        lastResult_ = "failed " + lastError_;
        Log::error("hot reload kept the running scene: " + lastError_);
        Trace::emit("hot-reload", lastResult_);
        return false;
    }
    lastError_.clear();
    lastResult_ = "ok " + engine_.activeSceneName();
    Log::info("hot reload: scene \"" + engine_.activeSceneName() + "\" read again from its files");
    Trace::emit("hot-reload", lastResult_);
    return true;
}

} // namespace eng
