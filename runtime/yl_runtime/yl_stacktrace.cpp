/*
 * Captures call stacks with the unwinder, puts function names to return addresses, renders frames
 * as text or log lines, and stores distinct stacks in a block supplied by the caller. A capture
 * runs through captureTrimmed, which drops inner frames and the outermost one, and is then cut at
 * the coroutine end marker by ylStacktrace_postCapture. Naming asks dladdr first and falls back to
 * the symbol table in the module's file. ylStacktrace_symbolize wraps that lookup in a mutex,
 * which the lookup itself does not take. Symbolized frames carry no file or line; those come from
 * ylStacktrace_initFrame or from parsed text.
 */
#include "yl_runtime/yl_stacktrace.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>
#include <cstring>

#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_path.h"
#include "yl_runtime/yl_str.h"

// Held over a whole batch in ylStacktrace_symbolize. stacktrace_symbolizeAddress does not take it,
// so it can run where locking is not allowed.
YlMutex ylStacktrace_symbolizeMutex;

// The buffer size counts raw frames, before the skipped ones and the outermost are dropped. The
// entry size must stay equal to sizeof(CacheEntry): 2 + 2 + 4 = 8.
enum : uint32_t { k_captureBufferSize = 64, k_cacheEntrySize = 8 };

// Hashes the raw bytes of the addresses, so order matters and unsigned wraparound is part of the
// result. An empty stack gives 0, not the seed 5381.
uint32_t ylStacktrace_hash(void* const* addresses, uint32_t count) {
    if (count == 0) {
        return 0;
    }
    uint32_t hash = 5381;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(addresses);
    for (size_t i = 0; i < static_cast<size_t>(count) * sizeof(void*); ++i) {
        hash = hash * 33 + bytes[i];
    }
    return hash;
}

// Shortens the count to the index of the first end marker and leaves the array alone: {a, b,
// marker, c} with count 4 becomes count 2.
void ylStacktrace_postCapture(void* const* addresses, uint32_t* count) {
    for (uint32_t i = 0; i < *count; ++i) {
        if (reinterpret_cast<uintptr_t>(addresses[i]) == k_stacktraceEndMarker) {
            *count = i;
            return;
        }
    }
}

// Travels through the unwinder's user pointer. `count` is both the next free slot and the final
// result; `buffer` must have room for `max` addresses.
struct UnwindState {
    void** buffer;
    int count;
    int max;
};

// Runs once per frame, innermost first; a return value other than _URC_NO_REASON ends the walk.
// The limit is tested before the store, so a max of 0 writes nothing.
static _Unwind_Reason_Code collectFrame(struct _Unwind_Context* context, void* user) {
    UnwindState* state = static_cast<UnwindState*>(user);
    uintptr_t ip = _Unwind_GetIP(context);
    // A frame whose return address is undefined (a thread's or coroutine's
    // entry) is reported once more with address 0: the walk is over.
    if (state->count >= state->max || ip == 0) {
        return _URC_END_OF_STACK;
    }
    state->buffer[state->count++] = reinterpret_cast<void*>(ip);
    return _URC_NO_REASON;
}

// The unwinder directly rather than backtrace(), which sanitizers wrap in a
// frame of their own. The first address is the caller's own frame.
static inline __attribute__((always_inline)) int unwindStack(void** buffer, int max) {
    UnwindState state = {buffer, 0, max};
    // The return code is not needed: however the walk ended, `count` holds the number of frames
    // stored.
    _Unwind_Backtrace(collectFrame, &state);
    return state.count;
}

int stacktrace_backtrace(void** buffer, int max) {
    return unwindStack(buffer, max);
}

// Captures into buffer and drops `skip` innermost frames and the outermost one.
// Inlined, so that the first captured frame is the caller's.
static inline __attribute__((always_inline)) uint32_t captureTrimmed(void** buffer, uint32_t max,
                                                                     uint32_t skip, void*** first) {
    // Callers pass buffers of exactly this size, so a larger `max` must not reach the unwinder.
    if (max > k_captureBufferSize) {
        max = k_captureBufferSize;
    }
    int captured = unwindStack(buffer, static_cast<int>(max));
    // There must be more than the skipped frames plus the outermost one, or the subtraction below
    // would wrap. With 10 captured and skip 2, the result starts at buffer + 2 and has 7 frames.
    if (captured <= 0 || static_cast<uint32_t>(captured) <= skip + 1) {
        *first = buffer;
        return 0;
    }
    *first = buffer + skip;
    return static_cast<uint32_t>(captured) - skip - 1;
}

// Must not be inlined: skip + 1 removes this function's own frame, and without such a frame the
// caller's would be lost instead. `max` limits the raw walk, so at most max - skip - 2 addresses
// come back, for instance 14 for max 16 and skip 0.
__attribute__((noinline)) uint32_t ylStacktrace_capture(void** output, uint32_t max, uint32_t skip,
                                                        uint32_t* hash) {
    void* buffer[k_captureBufferSize];
    void** first;
    uint32_t count = captureTrimmed(buffer, max, skip + 1, &first);
    memcpy(output, first, count * sizeof(void*));
    // The hash is taken before the marker cut, so it also covers addresses from the marker on.
    // Rehashing the returned stack need not give the same value.
    if (hash) {
        *hash = ylStacktrace_hash(output, count);
    }
    ylStacktrace_postCapture(output, &count);
    return count;
}

void ylStacktrace_preCapture() {}
void ylStacktrace_preSymbolize() {}
void ylStacktrace_postSymbolize() {}
void ylStacktrace_init() {}
void ylStacktrace_shut() {}

// ---- Symbol lookup -----------------------------------------------------------
// Everything below up to ylStacktrace_symbolize allocates nothing and takes no
// lock of ours, so the crash handler can use it.

static uintptr_t mainProgramBase() {
    // The auxiliary vector gives the program headers' runtime address, and the PT_PHDR entry the
    // address they were linked at; the difference is the load base. Headers at 0x555555554040 with
    // p_vaddr 0x40 give 0x555555554000. Without such an entry the result is 0.
    const ElfW(Phdr)* headers = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
    uint64_t count = getauxval(AT_PHNUM);
    if (!headers) {
        return 0;
    }
    for (uint64_t i = 0; i < count; ++i) {
        if (headers[i].p_type == PT_PHDR) {
            return reinterpret_cast<uintptr_t>(headers) - headers[i].p_vaddr;
        }
    }
    return 0;
}

// Finds the function containing `address` in the module's symbol table (static
// functions included, which the dynamic symbols lack).
static bool lookupElfSymbol(const char* path, uintptr_t moduleBase, uintptr_t address, char* name,
                            size_t nameSize) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info;
    // The ELF header is read straight from the mapping, so the file must be at least that long.
    if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(ElfW(Ehdr)))) {
        close(fd);
        return false;
    }
    size_t size = static_cast<size_t>(info.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // A mapping outlives its descriptor, so closing here covers both the success and the failure
    // path.
    close(fd);
    if (map == MAP_FAILED) {
        return false;
    }
    bool found = false;
    const unsigned char* image = static_cast<const unsigned char*>(map);
    const ElfW(Ehdr)* header = reinterpret_cast<const ElfW(Ehdr)*>(image);
    // The section table must lie wholly inside the file before it is indexed. Dividing the
    // remaining bytes by the entry size avoids a product that could overflow.
    if (memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 && header->e_ident[EI_CLASS] == ELFCLASS64 &&
        header->e_shentsize == sizeof(ElfW(Shdr)) && header->e_shoff < size &&
        header->e_shnum <= (size - header->e_shoff) / sizeof(ElfW(Shdr))) {
        const ElfW(Shdr)* sections = reinterpret_cast<const ElfW(Shdr)*>(image + header->e_shoff);
        const ElfW(Shdr)* table = nullptr;
        // The full symbol table is preferred; the dynamic one is used when a stripped file has no
        // other.
        for (int pass = 0; pass < 2 && !table; ++pass) {
            uint32_t wanted = pass == 0 ? SHT_SYMTAB : SHT_DYNSYM;
            for (uint32_t i = 0; i < header->e_shnum; ++i) {
                if (sections[i].sh_type == wanted) {
                    table = &sections[i];
                    break;
                }
            }
        }
        // Symbol values in an ET_DYN image are relative to its load base: 0x7f0000001234 in a
        // module at 0x7f0000000000 is looked up as 0x1234. Other images hold absolute addresses.
        uintptr_t target = header->e_type == ET_DYN ? address - moduleBase : address;
        // A symbol table's sh_link is the index of its string table. The offset is checked before
        // it is subtracted from the size, so the difference cannot wrap.
        if (table && table->sh_link < header->e_shnum && table->sh_offset <= size &&
            table->sh_size <= size - table->sh_offset) {
            const ElfW(Shdr)* strings = &sections[table->sh_link];
            if (strings->sh_offset <= size && strings->sh_size <= size - strings->sh_offset) {
                const ElfW(Sym)* symbols = reinterpret_cast<const ElfW(Sym)*>(image + table->sh_offset);
                size_t symbolCount = table->sh_size / sizeof(ElfW(Sym));
                const char* names = reinterpret_cast<const char*>(image + strings->sh_offset);
                for (size_t i = 0; i < symbolCount; ++i) {
                    const ElfW(Sym)& symbol = symbols[i];
                    unsigned type = ELF64_ST_TYPE(symbol.st_info);
                    // Accepts a defined function whose range [st_value, st_value + st_size) holds
                    // the target. The `>` test must precede the subtraction, which is unsigned;
                    // symbols of size 0 do not match.
                    if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF ||
                        symbol.st_value > target || target - symbol.st_value >= symbol.st_size ||
                        symbol.st_name >= strings->sh_size) {
                        continue;
                    }
                    const char* text = names + symbol.st_name;
                    // Bounded by what is left of the string table, as the last name might have no
                    // NUL.
                    size_t length = strnlen(text, strings->sh_size - symbol.st_name);
                    if (length >= nameSize) {
                        length = nameSize - 1;
                    }
                    memcpy(name, text, length);
                    name[length] = 0;
                    // The first matching symbol ends the search, and an empty name counts as not
                    // found.
                    found = length > 0;
                    break;
                }
            }
        }
    }
    munmap(map, size);
    return found;
}

// The frame is zeroed first, so a failed lookup leaves the address with empty strings, which the
// log formatters show as "<unknown>". `inSignalHandler` changes the demangler and nothing else.
void stacktrace_symbolizeAddress(void* address, YlStackFrame* frame, bool isReturnAddress,
                                 bool inSignalHandler) {
    memset(frame, 0, sizeof(*frame));
    frame->address = reinterpret_cast<uintptr_t>(address);
    // A return address points past its call, which may be the last instruction
    // of the calling function: look one byte back.
    uintptr_t lookup = isReturnAddress && frame->address ? frame->address - 1 : frame->address;
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(lookup), &info)) {
        return;
    }
    uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    const char* modulePath = info.dli_fname && info.dli_fname[0] ? info.dli_fname : "/proc/self/exe";
    // The main program is opened through /proc/self/exe, which works whatever name it was started
    // under and whatever the working directory is now.
    const char* openPath = base == mainProgramBase() ? "/proc/self/exe" : modulePath;
    char symbol[1024];
    symbol[0] = 0;
    // dladdr knows dynamic symbols only. For a static function it reports the module without a
    // symbol, and the file's own table is searched.
    if (info.dli_sname && info.dli_saddr) {
        ylStr_copyTruncate(symbol, sizeof(symbol), info.dli_sname);
    } else {
        lookupElfSymbol(openPath, base, lookup, symbol, sizeof(symbol));
    }
    if (symbol[0]) {
        if (inSignalHandler) {
            dbg_demangleSignalSafe(symbol, frame->function, sizeof(frame->function));
        } else {
            ylDemangle(symbol, frame->function, sizeof(frame->function));
        }
    }
    // No line tables are read: file and line stay unknown.
}

// `end` is the slot kept for the terminator, so this stops before it and writes no NUL. The append
// helpers return the new position; once the buffer is full, further calls add nothing.
static char* appendText(char* out, char* end, const char* text) {
    while (*text && out < end) {
        *out++ = *text++;
    }
    return out;
}

// Digits are produced lowest first and copied out backwards: 0x1a3 is stored as 3, a, 1. The
// do-while makes 0 print as "0".
static char* appendHex(char* out, char* end, uint64_t value) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value);
    while (n > 0 && out < end) {
        *out++ = digits[--n];
    }
    return out;
}

static char* appendDecimal(char* out, char* end, int64_t value) {
    char digits[24];
    int n = 0;
    // Negated as unsigned, because the smallest int64_t has no positive counterpart.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0 && out < end) {
        *out++ = '-';
    }
    while (n > 0 && out < end) {
        *out++ = digits[--n];
    }
    return out;
}

// Built from the append helpers instead of a printf. Address 0x4010 in foo without file gives
// "4010: foo(<unknown>:0)". The return value is the length written after any cut, not the length
// the full text would have had.
int stacktrace_formatLogLine(const YlStackFrame* frame, char* output, int size) {
    if (size <= 0) {
        return 0;
    }
    char* out = output;
    char* end = output + size - 1;
    out = appendHex(out, end, frame->address);
    out = appendText(out, end, ": ");
    out = appendText(out, end, frame->function[0] ? frame->function : "<unknown>");
    out = appendText(out, end, "(");
    out = appendText(out, end, frame->file[0] ? log_shortenPath(frame->file) : "<unknown>");
    out = appendText(out, end, ":");
    out = appendDecimal(out, end, frame->line);
    out = appendText(out, end, ")");
    *out = 0;
    return static_cast<int>(out - output);
}

// Treats every address as a return address. The result is `count` even when no name was found;
// such frames have an empty function.
uint32_t ylStacktrace_symbolize(void* const* addresses, YlStackFrame* frames, uint32_t count) {
    ylMutex_lock(&ylStacktrace_symbolizeMutex);
    for (uint32_t i = 0; i < count; ++i) {
        stacktrace_symbolizeAddress(addresses[i], &frames[i], true, false);
    }
    ylMutex_unlock(&ylStacktrace_symbolizeMutex);
    return count;
}

void ylStacktrace_initFrame(YlStackFrame* frame, uint64_t address, const char* function, const char* file,
                            uint32_t line) {
    memset(frame, 0, sizeof(*frame));
    frame->address = address;
    frame->line = line;
    if (function) {
        ylDemangle(function, frame->function, sizeof(frame->function));
    }
    if (!file) {
        return;
    }
    // Strips leading "..", "/" and "\" in any mix: "../../src/a.c" becomes "src/a.c". A path made
    // of nothing else ends up empty and leaves the file field empty.
    for (;;) {
        if (file[0] == '.' && file[1] == '.') {
            file += 2;
        } else if (file[0] == '/' || file[0] == '\\') {
            file += 1;
        } else {
            break;
        }
    }
    uint64_t length = strlen(file);
    if (length == 0) {
        return;
    }
    if (ylStr_pathNormalizeUnsafe(file, length, frame->file, sizeof(frame->file)) > 0) {
        return;
    }
    const char* source = file;
    char normalized[2048];
    // A path too long for the field is normalized in a larger buffer and its tail is kept, since
    // the end names the file. With n = 200 the copy starts at byte 69 and fills the 131 usable
    // bytes. If that fails too, the stripped path is cut at its end.
    if (length > sizeof(frame->file) - 1) {
        uint64_t n = ylStr_pathNormalizeUnsafe(file, length, normalized, sizeof(normalized));
        if (n > 0) {
            source = n > sizeof(frame->file) - 1 ? normalized + n - (sizeof(frame->file) - 1) : normalized;
        }
    }
    ylStr_copyTruncate(frame->file, sizeof(frame->file), source);
}

// Parses "function (module) (file:line)": "main (app) (main.c:42)" gives main, main.c and 42, and
// the module is dropped. The fields are copied after the last check, so a failed parse leaves the
// frame all zero. The limits of 127 and 131 bytes keep the zeroed last byte of each field as its
// NUL.
bool ylParse_macStackFrame(const char* text, YlStackFrame* frame) {
    memset(frame, 0, sizeof(*frame));
    if (!text) {
        return false;
    }
    const char* functionEnd = strstr(text, " (");
    if (!functionEnd || functionEnd == text || functionEnd - text > 127) {
        return false;
    }
    const char* moduleEnd = strchr(functionEnd + 2, ')');
    if (!moduleEnd || moduleEnd[1] != ' ' || moduleEnd[2] != '(') {
        return false;
    }
    const char* file = moduleEnd + 3;
    const char* colon = strchr(file, ':');
    if (!colon || colon - file > 131) {
        return false;
    }
    const char* p = colon + 1;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (*p < '0' || *p > '9') {
        return false;
    }
    uint32_t line = 0;
    while (*p >= '0' && *p <= '9') {
        line = line * 10 + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    if (*p != ')') {
        return false;
    }
    memcpy(frame->function, text, static_cast<size_t>(functionEnd - text));
    memcpy(frame->file, file, static_cast<size_t>(colon - file));
    // A negative line is stored wrapped, so -1 becomes 0xFFFFFFFF and reads as -1 again when cast
    // to int.
    frame->line = negative ? 0 - line : line;
    return true;
}

int ylStacktrace_frameToString(const YlStackFrame* frame, char* output, int size) {
    // The whole text fits here: 16 address digits, the two fields and the line.
    char text[sizeof(frame->function) + sizeof(frame->file) + 64];
    int length = 0;
    auto add = [&](const char* format, auto... values) {
        length += ylStr_formatSTB(text + length, static_cast<int>(sizeof(text)) - length, format, values...);
    };
    if (frame->address) {
        add("%lx: ", static_cast<unsigned long>(frame->address));
    }
    if (frame->function[0]) {
        add("%.*s", static_cast<int>(strnlen(frame->function, sizeof(frame->function))), frame->function);
    }
    if (frame->file[0]) {
        int fileLength = static_cast<int>(strnlen(frame->file, sizeof(frame->file)));
        if (frame->line >= 1) {
            add(" (%.*s, line %i)", fileLength, frame->file, static_cast<int>(frame->line));
        } else {
            add(" (%.*s)", fileLength, frame->file);
        }
    }
    // As snprintf: size - 1 bytes at most and a NUL, but never half a character.
    if (output && size > 0) {
        size_t keep = log_fitUtf8(text, static_cast<size_t>(length), static_cast<size_t>(size));
        memcpy(output, text, keep);
        output[keep] = 0;
    }
    return length;
}

// Starts at 1 for the NUL and adds a newline per frame: texts of 10 and 20 bytes need 1 + 11 + 21
// = 33.
int ylStacktrace_stringLength(const YlStackFrame* frames, int count) {
    int length = 1;
    for (int i = 0; i < count; ++i) {
        length += ylStacktrace_frameToString(&frames[i], nullptr, 0) + 1;
    }
    return length;
}

int ylStacktrace_toString(const YlStackFrame* frames, int count, char* output, int size) {
    if (!output) {
        return ylStacktrace_stringLength(frames, count);
    }
    if (size <= 0) {
        return 0;
    }
    int length = 0;
    for (int i = 0; i < count; ++i) {
        // Once the buffer is full the loop goes on with a null output, so the length keeps
        // counting.
        int room = size - length;
        length +=
            ylStacktrace_frameToString(&frames[i], room > 0 ? output + length : nullptr, room > 0 ? room : 0);
        // The newline replaces the NUL that the frame's text ended with. A frame that was cut
        // already has its length at or past `size` and gets none.
        if (length < size) {
            output[length] = '\n';
        }
        length += 1;
    }
    // Text that fits returns its length with the NUL, matching ylStacktrace_stringLength.
    // Otherwise the last byte is forced to NUL and the uncut length is returned without it.
    if (length < size) {
        output[length] = 0;
        return length + 1;
    }
    output[size - 1] = 0;
    return length;
}

// A max of 0 means no limit. Frames are symbolized four at a time, so the frame array stays small
// and the mutex is not held while logging. With count 10 and max 6 the batches are 4 and 2, and "4
// more" follows unless main was reached.
void ylStacktrace_log(YlLogLevel level, void* const* addresses, uint32_t count, uint32_t max) {
    uint32_t written = count;
    size_t heldBack = 0;
    if (max != 0 && max < count) {
        written = max;
        heldBack = count - max;
    }
    bool reachedMain = false;
    for (uint32_t i = 0; i < written && !reachedMain; i += 4) {
        YlStackFrame frames[4];
        uint32_t batch = written - i < 4 ? written - i : 4;
        uint32_t symbolized = ylStacktrace_symbolize(addresses + i, frames, batch);
        if (symbolized == 0) {
            for (uint32_t j = 0; j < batch; ++j) {
                memset(&frames[j], 0, sizeof(frames[j]));
                frames[j].address = reinterpret_cast<uintptr_t>(addresses[i + j]);
            }
        }
        for (uint32_t j = 0; j < batch; ++j) {
            const YlStackFrame& frame = frames[j];
            ylLog_format(0, level, "%lx: %s(%s:%d)", static_cast<unsigned long>(frame.address),
                         frame.function[0] ? frame.function : "<unknown>",
                         frame.file[0] ? log_shortenPath(frame.file) : "<unknown>",
                         static_cast<int>(frame.line));
            if (strcmp(frame.function, "main") == 0) {
                reachedMain = true;
                break;
            }
        }
    }
    // Frames held back past "main" are startup code, not worth a mention.
    if (heldBack > 0 && !reachedMain) {
        ylLog_format(0, level, "... (%zu more)\n", heldBack);
    }
}

// Not inlined for the same reason as ylStacktrace_capture: skip + 1 counts on this function having
// a frame.
__attribute__((noinline)) void ylStacktrace_print(uint32_t skip) {
    void* buffer[k_captureBufferSize];
    void** first;
    uint32_t count = captureTrimmed(buffer, k_captureBufferSize, skip + 1, &first);
    ylStacktrace_postCapture(first, &count);
    ylStacktrace_log(YL_LOG_INFO, first, count, 0);
}

void ylStacktrace_printFrames(void* const* addresses, uint32_t count) {
    ylStacktrace_log(YL_LOG_INFO, addresses, count, 0);
}

// ---- Cache -------------------------------------------------------------------

static uint8_t* alignDown(uint8_t* pointer, uintptr_t alignment) {
    // The alignment must be a power of two: 0x1007 aligned to 8 gives 0x1000.
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(pointer) & ~(alignment - 1));
}

// The block stays the caller's and must outlive the cache. Adding sizeof(void*) - 1 before
// rounding down rounds the frames' start up: base 0x1003 gives 0x1008.
void ylStacktrace_initCache(YlStacktraceCache* cache, void* block, uint64_t size) {
    cache->base = static_cast<uint8_t*>(block);
    cache->size = size;
    cache->count = 0;
    // Rounded down, so the first entry never reaches past the block.
    cache->indexCursor = alignDown(cache->base + size, 4);
    // Whole words, so stored stacks can be read as address arrays.
    cache->framesStart = alignDown(cache->base + sizeof(void*) - 1, sizeof(void*));
    cache->framesCursor = cache->framesStart;
}

// `hash` keeps the low 16 bits, `count` fits because a capture has at most 64 frames, and `offset`
// is in bytes from the cache's base.
struct CacheEntry {
    uint16_t hash;
    uint16_t count;
    uint32_t offset;
};

// Entries grow downwards, so cursor + count * 8 recovers the fixed upper end, and entry n lies (n
// + 1) * 8 below it. With three entries, 0 is at cursor + 16 and 2 at the cursor. The identifier
// must be below the count.
static CacheEntry readEntry(const YlStacktraceCache* cache, uint32_t identifier) {
    CacheEntry entry;
    const uint8_t* end = cache->indexCursor + static_cast<uint64_t>(cache->count) * k_cacheEntrySize;
    memcpy(&entry, end - static_cast<uint64_t>(identifier + 1) * k_cacheEntrySize, sizeof(entry));
    return entry;
}

__attribute__((noinline)) int32_t ylStacktrace_captureWithCache(YlStacktraceCache* cache, uint32_t max,
                                                                uint32_t skip) {
    // Room for the largest capture, 512 bytes on 64-bit, plus one entry is demanded up front, so
    // nothing below checks bounds. A nearly full cache therefore returns -1 even for a stack it
    // already holds.
    if (cache->framesCursor + k_captureBufferSize * sizeof(void*) >= cache->indexCursor - k_cacheEntrySize) {
        return -1;
    }
    void* buffer[k_captureBufferSize];
    void** first;
    uint32_t count = captureTrimmed(buffer, max, skip + 1, &first);
    uint16_t hash = static_cast<uint16_t>(ylStacktrace_hash(first, count));
    ylStacktrace_postCapture(first, &count);
    // The hash was taken before the marker cut; resetting it lets all empty stacks share one
    // entry.
    if (count == 0) {
        hash = 0;
    }
    // Newest entries first. Hash and count are a quick filter; the memcmp decides.
    for (uint32_t i = cache->count; i-- > 0;) {
        CacheEntry entry = readEntry(cache, i);
        if (entry.hash == hash && entry.count == count &&
            memcmp(cache->base + entry.offset, first, count * sizeof(void*)) == 0) {
            return static_cast<int32_t>(i);
        }
    }
    CacheEntry entry = {hash, static_cast<uint16_t>(count),
                        static_cast<uint32_t>(cache->framesCursor - cache->base)};
    // Cursor and count must move together, since readEntry derives the index end from both. The
    // old count is the new entry's identifier.
    cache->indexCursor -= k_cacheEntrySize;
    memcpy(cache->indexCursor, &entry, sizeof(entry));
    memcpy(cache->framesCursor, first, count * sizeof(void*));
    cache->framesCursor += count * sizeof(void*);
    return static_cast<int32_t>(cache->count++);
}

// Returns a pointer into the cache's block, not a copy. The -1 of a full cache may be passed in
// and gives null with count 0.
void* const* ylStacktrace_getFromCache(const YlStacktraceCache* cache, int32_t identifier, uint32_t* count) {
    if (identifier < 0 || static_cast<uint32_t>(identifier) >= cache->count) {
        *count = 0;
        return nullptr;
    }
    CacheEntry entry = readEntry(cache, static_cast<uint32_t>(identifier));
    *count = entry.count;
    return reinterpret_cast<void* const*>(cache->base + entry.offset);
}
