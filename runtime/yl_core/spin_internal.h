// Busy-wait helper shared by the spinning waits of the worker classes.
#pragma once

namespace yorla {

// Tells the processor this is a spin loop; no system call, no sleep.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace yorla
