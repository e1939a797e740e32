// Tells the address sanitizer's leak check about blocks left at exit on
// purpose; nothing in other builds.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define YL_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YL_LEAK_CHECK 1
#endif
#endif

#if defined(YL_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

// The block is not reported as leaked.
inline void ylLeakCheck_ignore(const void* block) {
#if defined(YL_LEAK_CHECK)
    __lsan_ignore_object(block);
#else
    (void)block;
#endif
}

// Blocks this thread allocates from now on are not reported as leaked.
inline void ylLeakCheck_ignoreFromNow() {
#if defined(YL_LEAK_CHECK)
    __lsan_disable();
#endif
}
