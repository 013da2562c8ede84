#pragma once
#include "app/options.h"

namespace game::app {

// Runs the game as the options say; returns the exit status.
int run(const Options& opts);

} // namespace game::app
