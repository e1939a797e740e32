// libFuzzer target: the text form of gamepad mappings. A text that reads
// whole must write back and read again to the same sources.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "input/gamepad_mapping.h"

using namespace yorla;

namespace {

// The text names each source with its entry's own kind letter: the cross-kind
// flags are not written, so only the source numbers come back.
bool sameSources(const GameControllerMapping& a, const GameControllerMapping& b) {
    return memcmp(a.axisSources, b.axisSources, sizeof(a.axisSources)) == 0 &&
           memcmp(a.buttonSources, b.buttonSources, sizeof(a.buttonSources)) == 0;
}

} // namespace

void ylfuzz::writeSeeds() {
    GameControllerMapping mapping;
    mapping.init();
    mapping.buttonSources[0] = 3;
    mapping.axisSources[4] = 9;
    mapping.axisIsButton[4] = 1;
    mapping.deadZones[1] = 0.5f;
    char text[256];
    input_gamepadMappingToString(mapping, text, sizeof(text));
    ylfuzz::writeSeed("mapping.txt", {text});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    GameControllerMapping mapping;
    mapping.init();
    bool whole = false;
    if (!ylfuzz::guard([&] { whole = input_gamepadMappingFromString(text.c_str(), mapping); })) {
        return 0;
    }
    mapping.getNumberOfButtons();
    mapping.getNumberOfAxes();
    for (int raw = -2; raw < 40; ++raw) {
        mapping.convertButton(raw);
        mapping.convertAxis(raw);
        mapping.convertButtonToString(raw);
        mapping.convertAxisToString(raw);
    }
    mapping.fixValues(16, 32);
    if (!mapping.isValid(16, 32)) {
        __builtin_trap(); // fixValues promises a valid mapping
    }
    char written[512];
    if (whole && input_gamepadMappingToString(mapping, written, sizeof(written))) {
        GameControllerMapping again;
        again.init();
        if (!input_gamepadMappingFromString(written, again) || !sameSources(mapping, again)) {
            __builtin_trap();
        }
    }
    return 0;
}
