// Private to the layer: the device thread that owns the GL context and runs
// queued work in order, and the deletion of objects on it.
#pragma once

#include "metal/mtl_context_internal.h"
#include "metal/mtl_device.h"
#include "metal/mtl_gl_internal.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace mtl::detail {

class Replayer;
class CommandBufferImpl;
class DeviceImpl;

class Core {
public:
    using Job = std::function<void()>;

    static std::shared_ptr<Core> start(std::unique_ptr<GlContext> context, const DeviceOptions& options,
                                       std::string* error);
    ~Core();

    void post(Job job);
    // Runs `job` on the device thread and waits for it (inline when called there).
    void run(const Job& job);
    bool onThread() const { return std::this_thread::get_id() == m_threadId; }
    // From the device's destructor: finish the queued work, then end the thread.
    void stop();

    // Device thread only.
    Replayer& replayer() { return *m_replayer; }
    GlContext& context() { return *m_context; }
    void execute(const Ref<CommandBufferImpl>& commandBuffer);

    // Fixed once started.
    DeviceOptions options;
    std::string renderer;
    GLint uniformAlignment = 256;
    GLint maxSamples = 1;
    GLint maxTextureSize = 2048;
    GLint max3DTextureSize = 256;
    GLint maxArrayLayers = 256;
    bool hardwareASTC = false;
    bool anisotropic = false;
    float maxAnisotropy = 1.0f;
    PFNGLPOLYGONOFFSETCLAMPPROC polygonOffsetClamp = nullptr;

private:
    Core() = default;
    bool initOnThread(std::string* error);
    void loop();
    // Completes the command buffers whose fences have signalled; true when any did.
    bool pollCompletions(bool block);
    void finishThread();

    struct Pending {
        GLsync fence;
        Ref<CommandBufferImpl> commandBuffer;
    };

    std::unique_ptr<GlContext> m_context;
    std::unique_ptr<Replayer> m_replayer;
    std::thread m_thread;
    std::thread::id m_threadId;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    std::deque<Pending> m_pending; // device thread only
};

// Deletes `object` on the device thread, after the work already queued (a
// committed command buffer may still name it). Its device reference goes here,
// on the releasing thread: the device's last reference is then normally
// dropped by the caller, whose thread can wait for the device thread to end.
template <class T> void destroyOnDeviceThread(T* object) {
    Core* core = object->core;
    Ref<DeviceImpl> device = std::move(object->device);
    if (core->onThread()) {
        delete object;
    } else {
        core->post([object] { delete object; });
    }
}

} // namespace mtl::detail
