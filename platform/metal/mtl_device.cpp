// Device creation (headless, over an SDL2 window or its current context) and
// what the device reports of itself.
#include "metal/mtl_command_internal.h"
#include "metal/mtl_context_internal.h"
#include "metal/mtl_core_internal.h"
#include "metal/mtl_device_internal.h"

#include <memory>
#include <string>

namespace mtl {

using namespace detail;

namespace {

// The shared last step of all device creation: the context is moved into a started `Core`, and the
// device is built around that core. A null context or a core that fails to start gives a null
// device, so no device exists without a running thread behind it.
Ref<Device> startDevice(std::unique_ptr<GlContext> context, const DeviceOptions& options,
                        std::string* error) {
    if (!context) {
        return nullptr;
    }
    std::shared_ptr<Core> core = Core::start(std::move(context), options, error);
    if (!core) {
        return nullptr;
    }
    return Ref<Device>::adopt(new DeviceImpl(std::move(core)));
}

Ref<Device> startOverSDLWindow(SDL_Window* window, bool takeOverCurrent, const DeviceOptions& options,
                               std::string* error) {
    std::string problem;
    // `problem` gives the call a string to write to even when the caller passed a null `error`; it
    // is copied out only on failure.
    std::unique_ptr<GlContext> context = makeSDLContext(window, takeOverCurrent, &problem);
    if (!context) {
        if (error) {
            *error = problem;
        }
        return nullptr;
    }
    return startDevice(std::move(context), options, error);
}

} // namespace

Ref<Device> createHeadlessDevice(const DeviceOptions& options, std::string* error) {
    return startDevice(makeHeadlessContext(), options, error);
}

Ref<Device> createDeviceForSDLWindow(SDL_Window* window, const DeviceOptions& options, std::string* error) {
    return startOverSDLWindow(window, false, options, error);
}

Ref<Device> createDeviceOverCurrentContext(SDL_Window* window, const DeviceOptions& options,
                                           std::string* error) {
    // `true` uses the context current on the calling thread, so call this from the thread that
    // made it current.
    return startOverSDLWindow(window, true, options, error);
}

namespace detail {

DeviceImpl::~DeviceImpl() {
    // Runs before the members are destroyed, so `m_core` is still valid while queued jobs finish,
    // including deletions posted by `destroyOnDeviceThread`.
    m_core->stop();
}

} // namespace detail

const std::string& Device::name() const {
    // The cast only satisfies `impl`; nothing is modified. `renderer` is fixed once the core has
    // started, so it is read without a lock, but the reference is into the core and must not
    // outlive it.
    return impl(const_cast<Device*>(this))->core()->renderer;
}

bool Device::supportsFeatureSet(FeatureSet featureSet) const {
    // ASTC is sampled by the driver or decoded here, so both families hold.
    return featureSet == FeatureSet::iOS_GPUFamily1_v1 || featureSet == FeatureSet::iOS_GPUFamily2_v1;
}

Ref<CommandQueue> Device::newCommandQueue() {
    // Each call makes a separate queue, yet all of them feed the device's one thread.
    return Ref<CommandQueue>::adopt(new QueueImpl(impl(this)));
}

} // namespace mtl
