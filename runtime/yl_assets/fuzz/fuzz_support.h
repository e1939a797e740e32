// What the libFuzzer targets share: the runtime started once with its logs
// quiet, a fatal handler that turns a reader's data error into a refusal (the
// target goes on with the next input), inputs split into several files, and
// one asset loaded from a memory depot through its loader's steps.
//
// Outcome rules: a refusal (a failure result, or a data error through
// ylErr_callDataErrorHandler) is fine. Any other fatal report (an assertion
// stop, a pool running out, with a message or not) traps, as do crashes and
// sanitizer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yorla {
class AssetLoader;
class StringSink;
class Depot;
class GraphicsPlumbing;
class ResourceCache;
} // namespace yorla

namespace ylfuzz {

// Starts the runtime (once) and installs the fatal handler. The support's
// LLVMFuzzerInitialize calls it, then the target's start() and, with a seed
// directory, its writeSeeds() when the target defines them.
void init();
void start() __attribute__((weak));
void writeSeeds() __attribute__((weak));

// Runs body(user); false when a data error ended it early. What the body
// allocated before the report is left behind (the process would have ended);
// under the address sanitizer the leak check passes over those blocks.
bool guarded(void (*body)(void* user), void* user);

template <typename Body>
bool guard(Body&& body) {
    return guarded([](void* user) { (*static_cast<Body*>(user))(); }, &body);
}

// Whether body() ran to its end and returned true.
template <typename Body>
bool accepted(Body&& body) {
    bool ok = false;
    return guard([&] { ok = body(); }) && ok;
}

// The message of the last data error caught.
const char* lastFatal();

// The input cut at each k_separator: several files in one input.
inline constexpr std::string_view k_separator = "\n~~FUZZ~~\n";
std::vector<std::string_view> split(const uint8_t* data, size_t size, size_t maxParts);

// Seeds: with YL_FUZZ_WRITE_SEEDS naming a directory, targets whose inputs
// the project's own writers make write a few seeds there at start-up
// (scripts/fuzz-seeds.sh); null when unset.
const char* seedDirectory();
// Writes one seed file into the seed directory (parts joined by k_separator).
void writeSeed(const char* name, const std::vector<std::string_view>& parts);
// A sink's bytes as one seed.
void writeSeed(const char* name, const yorla::StringSink& sink);

// A directory of this process's own for readers of files; made at first use.
const char* scratchDirectory();
// Removes every file of the scratch directory.
void clearScratchDirectory();
// Writes one file there; returns its path.
std::string writeScratchFile(const char* name, std::string_view bytes);

// One asset as the loading paths see it, under the memory depot's path name.
struct NamedAsset {
    const char* name;
    std::string_view bytes;
};

// Loads assets[0] with the loaders (registered in order) into a fresh resource
// cache, after loading each other asset with its type in types[i] (a texture
// a font needs, say). The records a refused load made are taken out with
// their blocks freed but not destroyed (they are half made), so the loads
// after it do not find them. Calls use(cache, assets[0]'s record data, user)
// when that load ended without a fatal report, then destroys the records.
// Returns whether every load ended without a fatal report.
typedef void (*UseResource)(yorla::ResourceCache& cache, void* data, void* user);
bool loadAssets(yorla::AssetLoader* const* loaders, size_t loaderCount, const NamedAsset* assets,
                const uint64_t* types, size_t assetCount, yorla::GraphicsPlumbing* plumbing,
                UseResource use = nullptr, void* user = nullptr);

// One asset of one loader.
bool loadAsset(yorla::AssetLoader& loader, uint64_t type, const uint8_t* data, size_t size,
               yorla::GraphicsPlumbing* plumbing = nullptr, UseResource use = nullptr, void* user = nullptr);

} // namespace ylfuzz
