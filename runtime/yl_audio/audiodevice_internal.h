// The audio device's program-wide state, for the module's own files and tests.
#pragma once

#include <cstdint>

#include "yl_audio/audiodevice.h"

namespace yorla {

struct AudioPlumbingEntry {
    const char* name; // not copied
    AudioPlumbingFactory factory;
};

extern AudioPlumbingEntry s_audioPlumbingImplementations[AudioDevice::k_maxBackEnds];
extern int s_numAudioPlumbingImplementations;

// Empties the registry.
void audioDevice_resetRegistry();
// The clock that times a back end's open, in microseconds; null restores the
// runtime clock.
void audioDevice_setClock(int64_t (*micros)());
// Whether the debug window is shown.
bool& audioDevice_debugWindowVisible();

} // namespace yorla
