// How many images the layer has presented into windows in this process: a
// count kept where the window's image is swapped, whatever asked for it.
#pragma once

#include <cstdint>

namespace mtl {

// Images swapped into any window so far; readable from any thread. A frame
// committed is counted once its image is swapped, on the device's thread.
uint64_t windowImagesPresented();

} // namespace mtl
