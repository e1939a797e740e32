// The device thread: it owns the GL context, runs queued work in order, and
// watches fences to complete command buffers without involving the caller.
#include "metal/mtl_command_internal.h"
#include "metal/mtl_core_internal.h"
#include "metal/mtl_gl_internal.h"
#include "metal/mtl_object_internal.h"
#include "metal/mtl_replay_internal.h"
#include "metal/mtl_view_internal.h"

#include <malloc.h>
#include <pthread.h>

#include <cstring>

namespace mtl::detail {
namespace {

// The GL driver allocates per-draw data every frame and frees it when the frame
// ends. By default the C library hands that memory back to the kernel (a
// thread's own arena releases whole 64 MB heaps) and faults it in again the
// next frame, so frame times swing several-fold. Keep it instead: one arena
// for every thread, and no trimming or separate mappings below sizes a frame
// never frees at once. This tunes the allocator of the whole process, once, at
// load, before any device thread starts.
__attribute__((constructor)) void keepFrameMemory() {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

// Shader compiler errors reach the caller as error objects; the rest would be
// the layer's own mistakes.
void APIENTRY onGlDebugMessage(GLenum source, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message,
                               const void*) {
    if (type == GL_DEBUG_TYPE_ERROR && source != GL_DEBUG_SOURCE_SHADER_COMPILER) {
        report("GL error: %s", message);
    }
}

enum class StartState { pending, running, failed };

// The driver sets its shader compiler up at the first compile of the process,
// tens of milliseconds. Without a window, the device thread does that as its
// first job, while the caller goes on with its own start, instead of in the
// frame that first needs a shader. In a window the caller needs the device
// thread right after the context is made, so the job would hold up the first
// frame: there the first shader pays for it.
void warmShaderCompiler() {
    static const char* const k_source = "#version 450\nvoid main() { gl_Position = vec4(0.0); }\n";
    GLuint shader = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(shader, 1, &k_source, nullptr);
    glCompileShader(shader);
    glDeleteShader(shader);
}

// How long the device thread sleeps between looks at unfinished fences while
// it has nothing else to do.
constexpr std::chrono::microseconds k_fenceStep{100};

// Device threads still running. One that lost its device on its own thread
// ends by itself; the process waits for it at exit rather than pulling the
// driver from under it.
struct DeviceThreads {
    std::mutex mutex;
    std::condition_variable cv;
    int running = 0;
    ~DeviceThreads() {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(10), [this] { return running == 0; });
    }
};

DeviceThreads& deviceThreads() {
    static DeviceThreads s_threads;
    return s_threads;
}

} // namespace

std::shared_ptr<Core> Core::start(std::unique_ptr<GlContext> context, const DeviceOptions& options,
                                  std::string* error) {
    std::shared_ptr<Core> core(new Core());
    core->options = options;
    core->m_context = std::move(context);

    auto startState =
        std::make_shared<std::pair<StartState, std::string>>(StartState::pending, std::string());
    DeviceThreads& threads = deviceThreads();
    {
        std::lock_guard lock(threads.mutex);
        ++threads.running;
    }
    core->m_thread = std::thread([core, startState, &threads] {
        core->m_threadId = std::this_thread::get_id();
        pthread_setname_np(pthread_self(), "mtl-device");
        std::string problem;
        bool ok = core->m_context->makeCurrent(&problem) && core->initOnThread(&problem);
        if (!ok) {
            core->m_replayer.reset();
            core->m_context->release();
        }
        {
            std::lock_guard lock(core->m_mutex);
            startState->first = ok ? StartState::running : StartState::failed;
            startState->second = problem;
        }
        core->m_wake.notify_all();
        if (ok) {
            core->loop();
            core->finishThread();
        }
        std::lock_guard lock(threads.mutex);
        --threads.running;
        threads.cv.notify_all();
    });

    std::unique_lock lock(core->m_mutex);
    core->m_wake.wait(lock, [&] { return startState->first != StartState::pending; });
    if (startState->first == StartState::failed) {
        if (error) {
            *error = startState->second;
        }
        lock.unlock();
        core->m_thread.join();
        return nullptr;
    }
    lock.unlock();
    if (!core->m_context->windowed()) {
        core->post(warmShaderCompiler);
    }
    return core;
}

Core::~Core() {
    if (m_thread.joinable()) {
        m_thread.detach();
    }
}

bool Core::initOnThread(std::string* error) {
    GLint major = 0;
    GLint minor = 0;
    GLint profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (major * 10 + minor < 45 || !(profile & GL_CONTEXT_CORE_PROFILE_BIT)) {
        *error = std::string("an OpenGL 4.5 core context is needed; the driver offers ") +
                 (version ? version : "none");
        return false;
    }
    const char* rendererText = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    renderer = rendererText ? rendererText : "";

    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &uniformAlignment);
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3DTextureSize);
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &maxArrayLayers);
    if (uniformAlignment < 1) {
        uniformAlignment = 256;
    }

    GLint extensionCount = 0;
    bool clampARB = false;
    bool clampEXT = false;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensionCount);
    for (GLint i = 0; i < extensionCount; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (!e) {
            continue;
        }
        if (!strcmp(e, "GL_KHR_texture_compression_astc_ldr")) {
            hardwareASTC = true;
        } else if (!strcmp(e, "GL_ARB_texture_filter_anisotropic") ||
                   !strcmp(e, "GL_EXT_texture_filter_anisotropic")) {
            anisotropic = true;
        } else if (!strcmp(e, "GL_ARB_polygon_offset_clamp")) {
            clampARB = true;
        } else if (!strcmp(e, "GL_EXT_polygon_offset_clamp")) {
            clampEXT = true;
        }
    }
    if (anisotropic) {
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &maxAnisotropy);
    }
    if (clampARB) {
        polygonOffsetClamp =
            reinterpret_cast<PFNGLPOLYGONOFFSETCLAMPPROC>(m_context->procAddress("glPolygonOffsetClamp"));
    }
    if (!polygonOffsetClamp && clampEXT) {
        polygonOffsetClamp =
            reinterpret_cast<PFNGLPOLYGONOFFSETCLAMPPROC>(m_context->procAddress("glPolygonOffsetClampEXT"));
    }

    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(onGlDebugMessage, nullptr);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);

    if (m_context->windowed()) {
        m_context->setSwapInterval(options.swapInterval);
    }
    m_replayer = std::make_unique<Replayer>(*this);
    return true;
}

void Core::post(Job job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void Core::run(const Job& job) {
    if (onThread()) {
        job();
        return;
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    post([&] {
        job();
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_one();
    });
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
}

void Core::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (onThread()) {
        // The last reference went away on the device thread itself: it ends on
        // its own once the current job is done.
        m_thread.detach();
        return;
    }
    m_thread.join();
    m_context->afterThread();
}

void Core::loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            while (m_jobs.empty() && !m_stop) {
                if (m_pending.empty()) {
                    m_wake.wait(lock);
                } else {
                    // A fence wait cannot be woken by newly queued work: look at
                    // the fences, then sleep where a post wakes the thread at
                    // once, and look again after a short step.
                    lock.unlock();
                    const bool completed = pollCompletions(false);
                    lock.lock();
                    if (!completed && m_jobs.empty() && !m_stop) {
                        m_wake.wait_for(lock, k_fenceStep);
                    }
                }
            }
            if (m_jobs.empty()) {
                break;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
        // What the job captured goes before anyone is told of a completion.
        job = nullptr;
        pollCompletions(false);
    }
    while (!m_pending.empty()) {
        pollCompletions(true);
    }
}

void Core::finishThread() {
    m_replayer.reset();
    m_context->release();
}

void Core::execute(const Ref<CommandBufferImpl>& commandBuffer) {
    commandBuffer->state = CommandBufferStatus::Scheduled;
    m_replayer->execute(*commandBuffer);
    for (const Ref<DrawableImpl>& drawable : commandBuffer->presents) {
        if (m_context->windowed()) {
            m_replayer->present(*drawable->texture);
        }
        drawable->presented = true;
    }
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    m_pending.push_back({fence, commandBuffer});
}

bool Core::pollCompletions(bool block) {
    bool completed = false;
    while (!m_pending.empty()) {
        Pending& oldest = m_pending.front();
        GLenum result = glClientWaitSync(oldest.fence, GL_SYNC_FLUSH_COMMANDS_BIT, block ? 1000000 : 0);
        if (result == GL_TIMEOUT_EXPIRED) {
            return completed;
        }
        completed = true;
        if (result == GL_WAIT_FAILED) {
            report("waiting for a command buffer's fence failed; it counts as completed");
        }
        glDeleteSync(oldest.fence);
        Ref<CommandBufferImpl> cb = std::move(oldest.commandBuffer);
        m_pending.pop_front();
        block = false;

        m_replayer->releaseChunks(cb->uniformChunks);
        cb->state = CommandBufferStatus::Completed;
        for (CommandBuffer::Handler& handler : cb->handlers) {
            handler(cb.get());
        }
        cb->handlers.clear();
        cb->keptAlive.clear();
        cb->presents.clear();
        cb->queue->recycle(std::move(cb->cmds));
        cb->cmds.clear();
        cb->passes.clear(); // their attachments may go now
        cb->groupNames.clear();
        std::shared_ptr<CommandBufferImpl::WaitState> wait = cb->wait;
        cb = nullptr; // a waiter holds its own reference; it should be the last one
        {
            std::lock_guard lock(wait->mutex);
            wait->finished = true;
        }
        wait->cv.notify_all();
    }
    return completed;
}

} // namespace mtl::detail
