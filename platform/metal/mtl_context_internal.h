// Private to the layer: the GL context the device thread makes current,
// headless or over an SDL2 window.
#pragma once

#include <memory>
#include <string>

struct SDL_Window;

namespace mtl::detail {

class GlContext {
public:
    virtual ~GlContext() = default;
    // On the device thread: make the context current there.
    virtual bool makeCurrent(std::string* error) = 0;
    // On the device thread at the end: release (and destroy what it owns).
    virtual void release() = 0;
    // After the device thread ended, on the thread that destroyed the device.
    virtual void afterThread() {}
    virtual void* procAddress(const char* name) = 0;
    virtual bool windowed() const { return false; }
    virtual void swap() {}
    virtual void setSwapInterval(int) {}
};

std::unique_ptr<GlContext> makeHeadlessContext();
std::unique_ptr<GlContext> makeSDLContext(SDL_Window* window, bool takeOverCurrent, std::string* error);

} // namespace mtl::detail
