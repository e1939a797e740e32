// libFuzzer target: loading document images.
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_fuzz_targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ylRuntime_init(nullptr);
    // The engine's crash report would take the signal first and end the
    // process, and libFuzzer would keep no input for the crash.
    ylDbg_shutdownCrashHandler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return ylfuzz::document(data, size);
}
