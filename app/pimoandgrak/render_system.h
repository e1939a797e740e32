// The render system as the application calls it.
#pragma once

#include <cstdint>

namespace pimoandgrak {

class RenderSystem {
public:
    // Draws the running world into the back buffer of the given size.
    void render(int32_t width, int32_t height);
};

} // namespace pimoandgrak
