#pragma once
// GAME_LEAK_CHECKED is defined in builds where LeakSanitizer runs at exit
// (AddressSanitizer under GCC or Clang, or LeakSanitizer alone under Clang).
#if defined(__SANITIZE_ADDRESS__)
#define GAME_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define GAME_LEAK_CHECKED 1
#endif
#endif
