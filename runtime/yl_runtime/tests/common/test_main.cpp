// Runtime tests run with the runtime started, as the engine always does.
#include <gtest/gtest.h>

#include "yl_runtime/yl_runtime.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    ylRuntime_init(nullptr);
    int result = RUN_ALL_TESTS();
    ylRuntime_shut();
    return result;
}
