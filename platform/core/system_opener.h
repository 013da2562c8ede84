#pragma once
// Hands a web address to the desktop's opener program. The address is passed
// as one argument to exec (never through a shell), so it cannot run anything.
#include <string>

namespace eng {

// Starts `xdg-open <address>` without waiting for it; false when it could not start.
bool openWithSystemOpener(const std::string& address);

} // namespace eng
