// The game executable: parses the command line, opens the data folder, the
// preferences store and the settings, installs the SDK stand-ins and runs the
// frame loop.
#include "app/options.h"
#include "app/startup.h"

#include "platform/core/log.h"

#include <cstdio>

int main(int argc, char** argv) {
    game::app::Options opts;
    std::string error;
    if (!game::app::parseOptions(argc, argv, opts, error)) {
        std::fprintf(stderr, "game: %s (see game --help)\n", error.c_str());
        return 2;
    }
    if (opts.help) {
        std::fputs(game::app::helpText().c_str(), stdout);
        return 0;
    }
    return game::app::run(opts);
}
