// Machine, system and language information, the floating-point control
// register, and profiler entry points.
#pragma once

#include <cstdint>

typedef int32_t YlUserLanguage;
enum : int32_t {
    YlUserLanguage_None = -1,
    YlUserLanguage_English = 0,
    YlUserLanguage_French = 1,
    YlUserLanguage_German = 2,
    YlUserLanguage_Italian = 3,
    YlUserLanguage_Spanish = 4,
    YlUserLanguage_ChineseSimplified = 5,
    YlUserLanguage_ChineseTraditional = 6,
    YlUserLanguage_Japanese = 7,
    YlUserLanguage_Russian = 8,
    YlUserLanguage_Count = 9,
};

extern const char* const YlUser_LanguageStrings[YlUserLanguage_Count];      // "en_US" ...
extern const char* const YlUser_LanguageStringsShort[YlUserLanguage_Count]; // "en" ...
extern const char* const YlUser_LanguageNamesSteam[YlUserLanguage_Count];   // "english" ...

struct YlOSInfo {
    const char* machineModel;
    const char* osName;
    const char* osVersion;
    bool detected;           // set by ylMachine_detectOS
    uint64_t freeMemory;     // 0 when unknown
    uint64_t physicalMemory; // 0 when unknown
};

// Process-wide buffers behind YlOSInfo's texts; a later detection overwrites them.
extern char apple_machine[128];
extern char apple_osName[128];
extern char apple_osVersion[128];

struct YlMachineCPU {
    char modelName[48];
    int32_t count; // 1
    int32_t numLogicalProcessors;
    int32_t reserved; // 0
};

// Filled by runtime start-up.
extern YlMachineCPU ylMachine_cpu;

// Fills the record; free memory is what the system reports as available (its
// "MemAvailable"), 0 when it reports nothing.
void ylMachine_detectOS(YlOSInfo* info);
// The bytes of the "MemAvailable:" line of a /proc/meminfo text; 0 when the
// line is missing or unreadable.
uint64_t system_memAvailable(const char* text);
int ylMachine_operatingSystemToString(const YlOSInfo* info, char* output, int size);
int32_t ylMachine_getNumHardwareThreads();
void ylMachine_detectCPU(YlMachineCPU* cpu);
// Fills the record around a given model name, cut to fit without splitting a character.
void ylMachine_fillCPU(YlMachineCPU* cpu, const char* modelName);
void ylMachine_logSystemInfo(const char* cpu, const YlOSInfo* info);
uint32_t ylMachine_platformAlignment();
char** ylMachine_getEnv();
void ylApple_setThreadName(const char* name);
void ylWin32_installUnhandledExceptionHandler();

YlUserLanguage ylApple_getSystemLanguage();
YlUserLanguage ylUser_getSystemLanguage();
// The language of one locale text as the environment gives it ("de_DE.UTF-8",
// "fr:en", "zh-Hans"); the system-language queries go through it.
YlUserLanguage ylUser_languageFromLocale(const char* locale);
YlUserLanguage ylUser_languageFromStringRange(const char* begin, const char* end, const char* const* table);
YlUserLanguage ylUser_languageFromString(const char* text, const char* const* table);
const char* ylUser_languageToString(YlUserLanguage language);
const char* ylUser_languageToStringShort(YlUserLanguage language);

// Trap-enable mask bits of ylFloat_setExceptionMask.
enum : uint32_t {
    YL_FLOAT_TRAP_INEXACT = 1,
    YL_FLOAT_TRAP_UNDERFLOW = 2,
    YL_FLOAT_TRAP_OVERFLOW = 4,
    YL_FLOAT_TRAP_DIVIDE_BY_ZERO = 8,
    YL_FLOAT_TRAP_INVALID = 16,
};

uint64_t ylFloat_getControlRegister();
bool ylFloat_setControlRegister(uint64_t value);
bool ylFloat_setExceptionMask(uint32_t mask);

void ylProfiler_init();
void ylProfiler_shut();
void ylProfiler_initGPU();
void ylProfiler_shutGPU();
void ylProfiler_dump();
void ylProfiler_toggleMarkers();
bool ylProfiler_markersEnabled();
