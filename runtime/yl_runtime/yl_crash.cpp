/*
 * Turns fatal signals into a text report on the error descriptor, and prepares beforehand what
 * that report needs. ylDbg_initCrashHandler copies the configuration into static storage, installs
 * the signal handlers and turns file scopes on; ylDbg_shutdownCrashHandler puts the previous
 * signal actions back. On a crash the handler prints the thread and its innermost file scope, then
 * either prints a callstack or waits for a debugger, and the process ends by abort. File scopes
 * live in a static area cut into slices, one per thread that pushes, so a crashing thread can read
 * its own without a lock. Demangling comes in two forms, one that uses the heap and one for the
 * report that does not.
 */
#include "yl_runtime/yl_crash.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_parse.h"
#include "yl_runtime/yl_stacktrace.h"
#include "yl_runtime/yl_str.h"
#include "yl_runtime/yl_thread.h"

#if defined(YL_HAVE_LIBIBERTY)
// The libiberty header declares basename itself unless this says that a declaration exists, and
// its version can clash with the one from the C library.
#define HAVE_DECL_BASENAME 1
#include <libiberty/demangle.h>
#endif

static const char* const k_sourceFile = "runtime/yl_runtime/yl_crash";

YlCrashHandlerConfig dbg_crashHandlerConfig;
static char dbg_crashAppName[64];
static char dbg_crashUserMessage[256];
static bool s_crashHandlerStarted;
static bool s_demangleEnabled = true;

// The actions that were in place before installHandler replaced them. Shutdown restores them, so
// they must be saved once per start.
static struct sigaction debug_originalSIGSEGV;
static struct sigaction debug_originalSIGBUS;
static struct sigaction debug_originalSIGILL;
static struct sigaction debug_originalSIGFPE;
static struct sigaction debug_originalSIGABRT;
static struct sigaction debug_originalSIGTRAP;
static bool s_trapHandlerInstalled;
// Static, so that it exists before a crash. The SIGSEGV handler runs here when the thread's own
// stack has no room left.
alignas(16) static char s_alternateSignalStack[32768];

enum : uint32_t {
    // The area holds 16384 / 1024 = 16 slices, fewer than the 64 thread indexes: slices go to the
    // threads that push first and stay with their index.
    k_fileScopeAreaSize = 16384,
    k_fileScopeSliceSize = 1024,
    k_maxThreads = 64,
};

// The scopes of one thread index, packed as entries in its slice. `top` is the number of used
// bytes; 0 means no open scope, and `slice` stays null until the first push.
struct FileScopeStack {
    char* slice;
    uint32_t capacity;
    uint32_t top;
};

alignas(16) static char s_fileScopeArea[k_fileScopeAreaSize];
static char* dbg_fileScopeBuffer; // set once file scopes are enabled
// Start of the next unclaimed slice. Atomic because two threads may make their first push at the
// same moment.
static std::atomic<uint32_t> dbg_fileScopeBufferOffset;
static FileScopeStack dbg_fileScopeStacks[k_maxThreads];
// Pushes that found no room, per thread index. Pops use this count up before they touch the
// entries, so that pushes and pops still pair in number.
static int32_t dbg_fileScopeStackOverflowCounter[k_maxThreads];

static int defaultMinidumpCallback(const YlCrashHandlerConfig*) {
    return 0;
}

// ---- Debugger ------------------------------------------------------------------

// Reads the tracer's process id from /proc; plain system calls only, so the
// crash handler can ask too.
bool ylDbg_isDebuggerAttached() {
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[8192];
    size_t used = 0;
    for (;;) {
        // One byte is held back for the terminating NUL that strstr needs. A read may return less
        // than the whole file, hence the loop.
        ssize_t n = read(fd, buffer + used, sizeof(buffer) - 1 - used);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        used += static_cast<size_t>(n);
        if (used == sizeof(buffer) - 1) {
            break;
        }
    }
    close(fd);
    buffer[used] = 0;
    const char* field = strstr(buffer, "TracerPid:");
    if (!field) {
        return false;
    }
    // Skips the 10 characters of "TracerPid:". The kernel reports 0 when nothing traces the
    // process, so a first digit from 1 to 9 means a tracer.
    field += 10;
    while (*field == ' ' || *field == '\t') {
        ++field;
    }
    return *field >= '1' && *field <= '9';
}

// nanosleep writes the time still to go back into `remaining`, so a signal does not shorten the
// total. 1500 ms becomes 1 s and 500000000 ns.
static void sleepMilliseconds(long milliseconds) {
    struct timespec remaining = {milliseconds / 1000, (milliseconds % 1000) * 1000000};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

// Polls every 100 ms; a timeout of 0 or less waits without end. With 250 the remainder goes 250,
// 150, 50 and the call gives up after the third sleep, at about 300 ms.
bool ylDbg_waitForDebugger(int32_t timeoutMilliseconds) {
    int64_t remaining = timeoutMilliseconds;
    for (;;) {
        if (ylDbg_isDebuggerAttached()) {
            return true;
        }
        sleepMilliseconds(100);
        if (timeoutMilliseconds > 0) {
            if (remaining <= 100) {
                return false;
            }
            remaining -= 100;
        }
    }
}

// Called for the parsed options with the configuration as user data; it offers the same name and
// value to both flags.
static int debuggerOptionHandler(void* user, const char* name, const char* value) {
    YlCrashHandlerConfig* config = static_cast<YlCrashHandlerConfig*>(user);
    ylParse_boolOption(&config->attach, "attach", name, value);
    ylParse_boolOption(&config->attachOnCrash, "attachoncrash", name, value);
    return 0;
}

// Writes straight into the global configuration. ylDbg_initCrashHandler later replaces that whole
// struct, so the flags parsed here last only if the configuration given to it carries them too.
void ylDbg_configFromCommandLine(int argc, const char* const* argv) {
    ylParse_commandLine(debuggerOptionHandler, &dbg_crashHandlerConfig, argc, argv);
    if (dbg_crashHandlerConfig.attach) {
        ylLog_formatTrace(0, YL_LOG_INFO, k_sourceFile, __LINE__, "Waiting for debugger to attach...");
        ylDbg_waitForDebugger(0);
    }
}

// ---- The crash report ------------------------------------------------------------
// Runs in a signal handler: plain write calls, stack buffers, no locks, no heap.

static void debug_posixWriteErr(const char* text) {
    // write may take only part of the text, so the loop goes on from where it stopped. An error
    // other than EINTR drops the rest, since a crash report has nowhere to complain.
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t n = write(ylLog_errorFd(), text, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
}

static const char* signalText(int signal) {
    switch (signal) {
        case SIGILL:
            return "Illegal instruction";
        case SIGTRAP:
            return "Trap/breakpoint";
        case SIGABRT:
            return "Abnormal termination triggered by abort call";
        case SIGFPE:
            return "Fatal arithmetic error";
        case SIGBUS:
            return "Bus error";
        case SIGSEGV:
            return "Segmentation fault";
        default:
            return "Unknown signal";
    }
}

static const char* floatingPointExceptionText(int code) {
    switch (code) {
        // Code 0 stands for a missing siginfo here, and it is also what a SIGFPE sent with kill
        // carries.
        case 0:
            return "FPE_NOOP";
        case FPE_FLTDIV:
            return "Divide by zero (FPE_FLTDIV)";
        case FPE_FLTOVF:
            return "Overflow (FPE_FLTOVF)";
        case FPE_FLTUND:
            return "Underflow (FPE_FLTUND)";
        case FPE_FLTRES:
            return "Inexact result (FPE_FLTRES)";
        case FPE_FLTINV:
            return "Invalid operand (FPE_FLTINV)";
        case FPE_FLTSUB:
            return "Index out of bounds (FPE_FLTSUB)";
        case FPE_INTDIV:
            return "Integer divide by zero (FPE_INTDIV)";
        case FPE_INTOVF:
            return "Integer overflow (FPE_INTOVF)";
        default:
            return "Unknown floating point exception";
    }
}

// Fills from the last digit backwards: 4 gives "0004". `out` needs 5 bytes; higher bits than the
// low 16 are dropped. Done by hand to keep formatting code out of the signal handler.
static void writeHex4(char* out, unsigned value) {
    for (int i = 3; i >= 0; --i) {
        out[i] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    }
    out[4] = 0;
}

// Stops in an attached debugger at this point. Without one the instruction raises SIGTRAP.
static void debug_breakpoint() {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("int3");
#elif defined(__aarch64__)
    __asm__ volatile("brk #0xf000");
#else
    raise(SIGTRAP);
#endif
}

// The program counter saved by the kernel when the signal struck, or 0 where the platform's layout
// is not handled. The report uses it to find the crashing frame among the handler's own.
static uintptr_t interruptedAddress(void* context) {
    if (!context) {
        return 0;
    }
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// The handler runs with a fresh floating-point state; the flags that matter
// are those of the interrupted code, saved in the signal context.
static int interruptedFloatingPointFlags(void* context) {
#if defined(__x86_64__)
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    if (uc && uc->uc_mcontext.fpregs) {
        // SSE and x87 keep their sticky exception flags in the same low bits of mxcsr and swd, so
        // both words can be merged and masked at once.
        return static_cast<int>((uc->uc_mcontext.fpregs->mxcsr | uc->uc_mcontext.fpregs->swd) &
                                FE_ALL_EXCEPT);
    }
#else
    (void)context;
#endif
    return fetestexcept(FE_ALL_EXCEPT);
}

static void debug_posixPrintSignalInfo(int signal, siginfo_t* info, void* context) {
    // The pieces go out one by one, the simplest first: whatever is already written survives if a
    // later step, such as the stack walk, faults itself.
    int32_t index = ylThread_index();
    // A negative index means a thread the runtime did not number, which has no name to ask for.
    const char* threadName = index == 0 ? "Main" : index < 0 ? "<foreign>" : ylThread_name();
    debug_posixWriteErr("Thread '");
    debug_posixWriteErr(threadName);
    debug_posixWriteErr("' crashed: ");
    debug_posixWriteErr(signalText(signal));
    debug_posixWriteErr("\n");

    const char* scope = ylDbg_fileScope();
    if (scope) {
        debug_posixWriteErr("File: ");
        debug_posixWriteErr(scope);
        debug_posixWriteErr("\n");
    }

    // The wait has no time limit. Once a debugger is there the breakpoint stops in it, with the
    // crashed frames still on the stack, and no callstack is printed.
    if (dbg_crashHandlerConfig.attachOnCrash) {
        debug_posixWriteErr("Waiting for debugger to attach...\n");
        ylDbg_waitForDebugger(0);
        debug_breakpoint();
        return;
    }

    void* frames[64];
    int captured = stacktrace_backtrace(frames, 64);
    // The frames before the interrupted one belong to this handler and the
    // kernel's signal return; the last one is the thread's entry.
    int first = 4;
    // A call through a null function pointer leaves pc at 0. The search is then skipped and the
    // fixed guess of four handler frames stands.
    uintptr_t pc = interruptedAddress(context);
    for (int i = 0; pc && i < captured && i < 8; ++i) {
        if (reinterpret_cast<uintptr_t>(frames[i]) == pc) {
            first = i;
            break;
        }
    }
    // Drops the frames before `first` and the thread's entry at the end. With 12 captured and the
    // crash at index 3, 8 remain: frames 3 to 10.
    uint32_t count = captured > first + 1 ? static_cast<uint32_t>(captured - first - 1) : 0;
    ylStacktrace_postCapture(frames + first, &count);
    if (captured <= 5 || count == 0) {
        debug_posixWriteErr(
            "Callstack could not be captured, this might be caused by calling a NULL function pointer");
    } else {
        debug_posixWriteErr("Callstack:\n");
        for (uint32_t i = 0; i < count; ++i) {
            void* address = frames[first + static_cast<int>(i)];
            YlStackFrame frame;
            // The interrupted address is the faulting instruction itself, while the other frames
            // hold return addresses, which lie behind their call. The third argument tells the two
            // apart.
            stacktrace_symbolizeAddress(address, &frame, reinterpret_cast<uintptr_t>(address) != pc, true);
            char line[400];
            // The formatter is told one byte less than the buffer has, which leaves a place for
            // the newline beside the NUL.
            int length = stacktrace_formatLogLine(&frame, line, sizeof(line) - 1);
            line[length] = '\n';
            line[length + 1] = 0;
            debug_posixWriteErr(line);
            // Frames below main belong to the C library's startup code.
            if (strcmp(frame.function, "main") == 0) {
                break;
            }
        }
    }

    if (signal == SIGFPE) {
        // The flags are sticky, so they can also show exceptions raised before the one that sent
        // the signal; si_code names the cause.
        int flags = interruptedFloatingPointFlags(context);
        char invalid[5];
        char divideByZero[5];
        writeHex4(invalid, static_cast<unsigned>(flags & FE_INVALID));
        writeHex4(divideByZero, static_cast<unsigned>(flags & FE_DIVBYZERO));
        debug_posixWriteErr("SIGFPE: ");
        debug_posixWriteErr(floatingPointExceptionText(info ? info->si_code : 0));
        debug_posixWriteErr("\ninvalid flag: 0x");
        debug_posixWriteErr(invalid);
        debug_posixWriteErr("\ndivbyzero flag: 0x");
        debug_posixWriteErr(divideByZero);
        debug_posixWriteErr("\n");
    }
}

// A zeroed sigaction with SIG_DFL; the action it replaces is not saved.
static void resetToDefault(int signal) {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Shared by the fatal signals except SIGABRT. It does not return to the interrupted code, which
// would only run into the same fault again.
static void debug_posixSignalHandler(int signal, siginfo_t* info, void* context) {
    // Done before the report, so a second fault of the same kind while reporting ends the process
    // instead of entering the handler again.
    resetToDefault(signal);
    // The abort below raises SIGABRT; with debug_posixAbortHandler still in place it would print a
    // second report.
    resetToDefault(SIGABRT);
    debug_posixPrintSignalInfo(signal, info, context);
    abort();
}

// Returns, so that the abort goes on and ends the process.
static void debug_posixAbortHandler(int signal, siginfo_t* info, void* context) {
    debug_posixPrintSignalInfo(signal, info, context);
}

// ---- Starting and stopping ---------------------------------------------------------

static void installHandler(int signal, void (*handler)(int, siginfo_t*, void*), int extraFlags,
                           struct sigaction* original) {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = handler;
    // SA_SIGINFO selects the three-argument handler, which the report needs for si_code and the
    // interrupted registers. The mask below stays empty, so other signals can still arrive during
    // a report.
    action.sa_flags = SA_SIGINFO | SA_RESTART | extraFlags;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal, &action, original) != 0) {
        ylLog_formatTrace(0, YL_LOG_WARNING, k_sourceFile, __LINE__, "sigaction: %s", strerror(errno));
    }
}

void ylDbg_installSignalHandlers() {
    // The first capture loads the unwinder; do it here rather than in a handler.
    void* warmUp[2];
    stacktrace_backtrace(warmUp, 2);

    // An alternate stack belongs to the thread that registers it, here the one that starts the
    // crash handler.
    stack_t stack;
    memset(&stack, 0, sizeof(stack));
    stack.ss_sp = s_alternateSignalStack;
    stack.ss_size = sizeof(s_alternateSignalStack);
    if (sigaltstack(&stack, nullptr) != 0) {
        ylLog_formatTrace(0, YL_LOG_WARNING, k_sourceFile, __LINE__, "sigaltstack: %s", strerror(errno));
    }
    // On the alternate stack a stack overflow can still be reported.
    installHandler(SIGSEGV, debug_posixSignalHandler, SA_ONSTACK, &debug_originalSIGSEGV);
    installHandler(SIGBUS, debug_posixSignalHandler, 0, &debug_originalSIGBUS);
    installHandler(SIGILL, debug_posixSignalHandler, 0, &debug_originalSIGILL);
    installHandler(SIGFPE, debug_posixSignalHandler, 0, &debug_originalSIGFPE);
    installHandler(SIGABRT, debug_posixAbortHandler, 0, &debug_originalSIGABRT);
    // Under a debugger the debugger keeps its breakpoints.
    s_trapHandlerInstalled = !ylDbg_isDebuggerAttached();
    // Remembered in a flag because shutdown must know whether an original SIGTRAP action was
    // saved.
    if (s_trapHandlerInstalled) {
        installHandler(SIGTRAP, debug_posixSignalHandler, 0, &debug_originalSIGTRAP);
    }
}

void ylDbg_initCrashHandler(const YlCrashHandlerConfig* config) {
    // Starting twice would save this handler's own actions as the originals, and shutdown would
    // then restore those.
    if (s_crashHandlerStarted) {
        return;
    }
    YlCrashHandlerConfig copy;
    if (config) {
        // Work happens on a local copy and the global is assigned at the end, so the handler does
        // not see a half-filled configuration.
        copy = *config;
    } else {
        memset(&copy, 0, sizeof(copy));
    }
    const char* appName = copy.appName && copy.appName[0] ? copy.appName : "Yorla";
    copy.handlersInstalled = true;
    copy.fileScopesEnabled = true;

    // Without the program's path the given name stands.
    uint64_t exeLength = 0;
    char* exePath = ylFile_readExePath(&exeLength);
    // The last path component of the program becomes the name: "/opt/app/bin/tool" gives "tool".
    // It takes precedence over the name in the configuration.
    const char* slash = exePath ? strrchr(exePath, '/') : nullptr;
    const char* baseName = slash ? slash + 1 : exePath ? exePath : "";

    ylStr_copyTruncate(dbg_crashAppName, sizeof(dbg_crashAppName), baseName);
    if (dbg_crashAppName[0] == 0) {
        ylStr_copyTruncate(dbg_crashAppName, sizeof(dbg_crashAppName), appName);
    }
    free(exePath);

    // Clearing the first byte lets the test below catch both a missing and an empty message.
    dbg_crashUserMessage[0] = 0;
    if (copy.userMessage) {
        ylStr_copyTruncate(dbg_crashUserMessage, sizeof(dbg_crashUserMessage), copy.userMessage);
    }
    if (dbg_crashUserMessage[0] == 0) {
        ylStr_format(dbg_crashUserMessage, sizeof(dbg_crashUserMessage),
                     "%s crashed. We're very sorry about that!\nDo you want to save a crash dump?",
                     dbg_crashAppName);
    }

    // After this the stored callback is not null, even when the configuration named none.
    if (!copy.minidumpCallback) {
        copy.minidumpCallback = defaultMinidumpCallback;
    }
    copy.dumpOutputPath = nullptr; // no crash dumps here, so no folder for them
    // The stored pointers lead to static buffers, so the caller may free its strings after this
    // call.
    copy.appName = dbg_crashAppName;
    copy.userMessage = dbg_crashUserMessage;
    dbg_crashHandlerConfig = copy;

    ylDbg_installSignalHandlers();
    // Turns file scopes on; pushes before this point are ignored. Shutdown leaves it set, so
    // scopes keep working afterwards.
    dbg_fileScopeBuffer = s_fileScopeArea;
    s_crashHandlerStarted = true;
}

static void restoreHandler(int signal, struct sigaction* original) {
    if (sigaction(signal, original, nullptr) != 0) {
        ylLog_formatTrace(0, YL_LOG_WARNING, k_sourceFile, __LINE__, "sigaction: %s", strerror(errno));
    }
    // Clears the saved action, so nothing stale is left for the next start to confuse with a real
    // one.
    memset(original, 0, sizeof(*original));
}

void ylDbg_shutdownCrashHandler() {
    if (!s_crashHandlerStarted) {
        return;
    }
    restoreHandler(SIGSEGV, &debug_originalSIGSEGV);
    restoreHandler(SIGBUS, &debug_originalSIGBUS);
    restoreHandler(SIGILL, &debug_originalSIGILL);
    restoreHandler(SIGFPE, &debug_originalSIGFPE);
    restoreHandler(SIGABRT, &debug_originalSIGABRT);
    // Without an installed trap handler the saved action is all zeros, and restoring it would
    // replace the process's own SIGTRAP action with the default.
    if (s_trapHandlerInstalled) {
        restoreHandler(SIGTRAP, &debug_originalSIGTRAP);
        s_trapHandlerInstalled = false;
    }
    dbg_crashHandlerConfig.handlersInstalled = false;
    s_crashHandlerStarted = false;
}

const YlCrashHandlerConfig* ylDbg_getCrashHandlerConfig() {
    return &dbg_crashHandlerConfig;
}

int ylDbg_writeMinidump() {
    return 0;
}

void ylDbg_enableCoreDumps() {}

void ylDbg_print(const char* text) {
    if (text) {
        debug_posixWriteErr(text);
    }
}

// Writes to the error descriptor without the log. The first pass formats into the stack buffer and
// also measures; only text that does not fit is formatted a second time.
void ylDbg_format(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first pass uses up `args`, so the second needs a copy taken beforehand.
    va_copy(again, args);
    int length = ylStr_formatSTBVarArgs(buffer, sizeof(buffer), format, args);
    va_end(args);
    // The formatter returns the full length even when it cut the text. 1023 characters still fit
    // beside the NUL; 1024 take the path with 1025 bytes of fresh pages.
    if (length < static_cast<int>(sizeof(buffer))) {
        if (length > 0) {
            ssize_t ignored = write(ylLog_errorFd(), buffer, static_cast<size_t>(length));
            (void)ignored;
        }
        va_end(again);
        return;
    }
    // Longer text goes through fresh pages rather than the heap.
    uint64_t size = static_cast<uint64_t>(length) + 1;
    char* pages = static_cast<char*>(ylMemory_mapPages(size));
    if (pages) {
        int written = ylStr_formatSTBVarArgs(pages, static_cast<int>(size), format, again);
        if (written > 0) {
            ssize_t ignored = write(ylLog_errorFd(), pages, static_cast<size_t>(written));
            (void)ignored;
        }
        ylMemory_unmapPages(pages, size);
    }
    va_end(again);
}

// ---- File scopes ---------------------------------------------------------------------

static FileScopeStack* currentFileScopeStack(int32_t* index) {
    // `*index` is not set on this path, so callers must test the returned stack before they use
    // the index.
    if (!dbg_fileScopeBuffer) {
        return nullptr;
    }
    *index = ylThread_index();
    // Threads without a number, or numbered 64 and up, have no scopes.
    if (*index < 0 || *index >= static_cast<int32_t>(k_maxThreads)) {
        return nullptr;
    }
    return &dbg_fileScopeStacks[*index];
}

// Opens a scope for the calling thread. The name is copied, so the caller's string may go away
// before the pop.
void ylDbg_fileScopePush(const char* name) {
    int32_t index;
    FileScopeStack* stack = currentFileScopeStack(&index);
    if (!stack || !name) {
        return;
    }
    if (!stack->slice) {
        // Claims a slice by adding first and looking afterwards, so two threads cannot get the
        // same one.
        uint32_t offset = dbg_fileScopeBufferOffset.fetch_add(k_fileScopeSliceSize);
        if (offset + k_fileScopeSliceSize > k_fileScopeAreaSize) {
            // Gives the claim back, so the offset does not creep up with each failed push.
            dbg_fileScopeBufferOffset.fetch_sub(k_fileScopeSliceSize);
            ++dbg_fileScopeStackOverflowCounter[index];
            return;
        }
        stack->slice = dbg_fileScopeBuffer + offset;
        stack->capacity = k_fileScopeSliceSize;
        stack->top = 0;
    }
    size_t length = strlen(name);
    // An entry takes 5 bytes beside the name, so an empty slice of 1024 bytes holds a name of at
    // most 1019 characters.
    if (stack->top + length + 5 > stack->capacity) {
        ++dbg_fileScopeStackOverflowCounter[index];
        return;
    }
    // Entry: u16 distance to the name (2), the name and its NUL, u16 offset of
    // the name in the slice, so the last two bytes locate the innermost name.
    char* entry = stack->slice + stack->top;
    // Pushing "a.c" at top 0 puts 2 in bytes 0-1, the name and NUL in 2-5 and the offset 2 in 6-7,
    // and top becomes 8. A following "b.cpp" has its name at 10 and ends at 18.
    uint16_t distance = 2;
    uint16_t nameOffset = static_cast<uint16_t>(stack->top + 2);
    memcpy(entry, &distance, 2);
    memcpy(entry + 2, name, length + 1);
    memcpy(entry + 3 + length, &nameOffset, 2);
    stack->top += static_cast<uint32_t>(length + 5);
}

void ylDbg_fileScopePop() {
    int32_t index;
    FileScopeStack* stack = currentFileScopeStack(&index);
    if (!stack) {
        return;
    }
    // A counted push left no entry behind, so its pop must not remove one.
    if (dbg_fileScopeStackOverflowCounter[index] > 0) {
        --dbg_fileScopeStackOverflowCounter[index];
        return;
    }
    if (stack->top == 0) {
        return;
    }
    uint16_t nameOffset;
    // The words are copied with memcpy because names of odd and even lengths leave them at
    // unaligned addresses.
    memcpy(&nameOffset, stack->slice + stack->top - 2, 2);
    uint16_t distance;
    memcpy(&distance, stack->slice + nameOffset - 2, 2);
    // Back to where the entry began. For the "b.cpp" entry: name offset 10 less distance 2 gives
    // 8, the top before it was pushed.
    stack->top = nameOffset - distance;
}

const char* ylDbg_fileScope() {
    int32_t index;
    FileScopeStack* stack = currentFileScopeStack(&index);
    // While pushes are counted as overflowed the innermost scope is not stored, and naming an
    // outer one would mislead the report.
    if (!stack || dbg_fileScopeStackOverflowCounter[index] > 0 || stack->top == 0) {
        return nullptr;
    }
    uint16_t nameOffset;
    memcpy(&nameOffset, stack->slice + stack->top - 2, 2);
    return stack->slice + nameOffset;
}

// ---- Demangling --------------------------------------------------------------------------

// Only symbol names are demangled: a plain word such as "f" would otherwise
// read as a type ("float").
static bool isMangledName(const char* name) {
    return name[0] == '_' && name[1] == 'Z';
}

// Fills `output` in either case and returns 1 only for a demangled name, also when it had to be
// cut to fit. A size of 0 or less counts as no room.
int ylDemangle(const char* name, char* output, int size) {
    if (!name) {
        return 0;
    }
    uint64_t room = size > 0 ? static_cast<uint64_t>(size) : 0;
    if (s_demangleEnabled && isMangledName(name)) {
        int status = 0;
        // The result comes from malloc and has to be freed here. This is why the crash report uses
        // dbg_demangleSignalSafe instead.
        char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        if (demangled && status == 0) {
            ylStr_copyTruncate(output, room, demangled);
            free(demangled);
            return 1;
        }
        free(demangled);
    }
    ylStr_copyTruncate(output, room, name);
    return 0;
}

void ylDemangle_enable(bool on) {
    s_demangleEnabled = on;
}

#if defined(YL_HAVE_LIBIBERTY)
// Collects the pieces the demangler hands out. The text has no NUL until the caller adds one at
// `length`.
struct DemangleSink {
    char text[1024];
    size_t length;
};

static void demangleSinkAppend(const char* piece, size_t length, void* user) {
    DemangleSink* sink = static_cast<DemangleSink*>(user);
    // One byte is kept for that NUL, so `length` stays at 1023 or below; further pieces are cut
    // and then dropped.
    size_t room = sizeof(sink->text) - 1 - sink->length;
    if (length > room) {
        length = room;
    }
    memcpy(sink->text + sink->length, piece, length);
    sink->length += length;
}
#endif

int dbg_demangleSignalSafe(const char* name, char* output, int size) {
    if (!name) {
        return 0;
    }
    uint64_t room = size > 0 ? static_cast<uint64_t>(size) : 0;
#if defined(YL_HAVE_LIBIBERTY)
    // The demangler's working memory lives on the stack and grows with the
    // name's length; the crash handler may run on the small alternate stack.
    if (s_demangleEnabled && isMangledName(name) && strlen(name) <= 192) {
        DemangleSink sink;
        sink.length = 0;
        // The callback form delivers the text in pieces instead of allocating a result. It returns
        // 0 on failure, and the name is then copied unchanged below.
        if (cplus_demangle_v3_callback(name, DMGL_PARAMS | DMGL_TYPES, demangleSinkAppend, &sink)) {
            sink.text[sink.length] = 0;
            ylStr_copyTruncate(output, room, sink.text);
            return 1;
        }
    }
#endif
    ylStr_copyTruncate(output, room, name);
    return 0;
}

// ---- Simulated crashes ------------------------------------------------------------------

void ylDbg_crashWithNullDeref() {
    ylLog_formatTrace(0, YL_LOG_INFO, k_sourceFile, __LINE__, "Simulating crash");
    // A trap instruction rather than a memory access: it arrives as SIGILL on x86 and as SIGTRAP
    // on 64-bit ARM.
    __builtin_trap();
}

void ylDbg_crashWithFatalError() {
    ylErr_callFatalHandler(k_sourceFile, __LINE__, "Simulated error");
}

void ylDbg_crashWithInvalidParameter() {
    ylLog_formatTrace(0, YL_LOG_INFO, k_sourceFile, __LINE__, "Simulating invalid parameter");
}

void ylDbg_crashWithBufferOverflow(uint64_t size) {
    ylLog_formatTrace(0, YL_LOG_INFO, k_sourceFile, __LINE__, "Simulating buffer overflow");
    // Only an allocator with guard bytes behind its blocks can meet the
    // overflow; without one the byte past the block would hit foreign memory.
    const YlMemoryConfig* config = ylMemory_config();
    bool guarded = config && (config->allocatorKind == YL_ALLOCATOR_KIND_DEBUGHEAP || config->trackMemory);
    YlAllocator* allocator = ylMemory_defaultAllocator();
    // Volatile keeps the compiler from dropping the stray store, which nothing reads back.
    volatile char* block = static_cast<volatile char*>(ylAllocator_alloc(allocator, size, 16));
    if (!block) {
        return;
    }
    if (guarded) {
        // Exactly one byte, the first behind the block; the free below gives the allocator its
        // chance to notice.
        block[size] = static_cast<char>(0xCC);
    }
    ylAllocator_freeSize(allocator, const_cast<char*>(block), size);
}

void ylDbg_crashWithAssert() {}
