/*
 * Turns assets held in memory into a depot directory, either packed into blobs with an index or as
 * one file per asset. A plan is settled first: it checks the input and fixes IDs, blob slots,
 * dependencies, root and spec, so input that breaks a rule creates nothing on disk. The writers
 * then fill a temporary directory from the plan and the assets, and renames put it in the target's
 * place. Broken rules and failed renames come back as false with a message, while a file that
 * cannot be created goes to the fatal handler.
 */
#include "depotpack/depot_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "depotpack/manifest_writer.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/filesystemdepot.h"
#include "yl_assets/manifest.h"
#include "yl_core/file_stream.h"
#include "yl_core/s11n_binary.h"
#include "yl_core/string_functions.h"
#include "yl_core/string_interner.h"
#include "yl_core/string_table.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_hash.h"
#include "yl_zstd/yorlazstd.h"

namespace yorla {

namespace fs = std::filesystem;

// Paths within this limit are copied into the path field of a manifest entry with no further
// check, so it must not be raised beyond what that field holds.
static constexpr uint64_t k_maxPathBytes = 255;
// Each asset starts at a multiple of this within its blob. It also sizes the block of zeros used
// as padding.
static constexpr uint64_t k_sliceAlignment = 16;

// What checking the input settles for writing.
struct DepotBuilder::Plan {
    // One per asset, at the asset's own index.
    std::vector<uint64_t> ids;
    std::vector<uint32_t> blobSlots;      // per asset
    std::vector<uint64_t> blobIds;        // in order of first use
    std::vector<Dependency> dependencies; // sorted by asset, unsigned
    uint64_t root = 0;
    uint64_t spec = 0;
};

static std::string hex(uint64_t value) {
    char text[24];
    snprintf(text, sizeof(text), "0x%llx", (unsigned long long)value);
    return text;
}

// Returns false so that callers can report and leave in one statement; a null error just drops the
// message.
static bool fail(std::string* error, std::string message) {
    if (error) {
        *error = std::move(message);
    }
    return false;
}

static std::string entryName(size_t index, const std::string& path) {
    return "asset " + std::to_string(index) + " (" + path + ")";
}

// Blob names are name codes; any spelling of "misc" is blob 0.
static bool blobCode(const std::string& name, uint64_t* code) {
    if (!cc12_isValid(StringView(name.data(), name.size()))) {
        return false;
    }
    *code = cc12_encode(StringView(name.data(), name.size()));
    if (*code == cc12_encode("misc")) {
        *code = 0;
    }
    return true;
}

// Stops at the first broken rule and then leaves the plan partly filled, so its contents count
// only after a true result.
bool DepotBuilder::plan(Plan& plan, std::string* error) const {
    if (assets.empty()) {
        return fail(error, "the listing has no assets");
    }
    if (!spec.empty() && !cc12_isValid(StringView(spec.data(), spec.size()))) {
        return fail(error, "spec \"" + spec + "\" is not a valid name code");
    }
    plan.spec = spec.empty() ? 0 : cc12_encode(StringView(spec.data(), spec.size()));
    std::vector<uint64_t> blobBytes;
    for (size_t i = 0; i < assets.size(); ++i) {
        const PackAsset& asset = assets[i];
        std::string entry = entryName(i, asset.path);
        if (asset.path.empty() || asset.path.size() > k_maxPathBytes) {
            return fail(error, entry + ": the path must be 1 to 255 bytes");
        }
        uint64_t id = asset.id != 0
                          ? asset.id
                          : AssetID::fromPath(asset.path.data(), asset.path.data() + asset.path.size()).value;
        // Only an ID derived from the path can be 0 here, because an explicit 0 means that none
        // was given.
        if (id == 0) {
            return fail(error, entry + ": the AssetID of the path is 0");
        }
        // Comparing with the earlier entries covers explicit IDs as well as those derived from
        // paths, so a hash collision between two paths is refused too.
        for (size_t j = 0; j < i; ++j) {
            if (plan.ids[j] == id) {
                return fail(error, entry + ": the AssetID " + hex(id) + " is that of " +
                                       entryName(j, assets[j].path));
            }
        }
        plan.ids.push_back(id);
        if (!ylHash_cc12IsValidHash(asset.type)) {
            return fail(error, entry + ": the type " + hex(asset.type) + " is not a valid name code");
        }
        uint64_t blob;
        if (!blobCode(asset.blob, &blob)) {
            return fail(error, entry + ": the blob name \"" + asset.blob + "\" is not a valid name code");
        }
        // A blob's slot is its position in order of first use: assets in blobs A, B, A get the
        // slots 0, 1, 0. blobBytes grows in step with blobIds, so one slot indexes both.
        auto slot = std::find(plan.blobIds.begin(), plan.blobIds.end(), blob);
        if (slot == plan.blobIds.end()) {
            if (plan.blobIds.size() == k_maxBlobs) {
                return fail(error, entry + ": the blob \"" + asset.blob +
                                       "\" is one more than the 16 a depot holds");
            }
            plan.blobIds.push_back(blob);
            blobBytes.push_back(0);
            // The iterator is taken again because push_back may have moved the vector's storage.
            slot = plan.blobIds.end() - 1;
        }
        plan.blobSlots.push_back(uint32_t(slot - plan.blobIds.begin()));
        blobBytes[plan.blobSlots.back()] += asset.bytes.size();
    }
    // An asset without bytes is accepted as long as another asset in its blob has some. The search
    // for the first user cannot fail, since a slot exists only because an asset asked for it.
    for (size_t b = 0; b < plan.blobIds.size(); ++b) {
        if (blobBytes[b] == 0) {
            size_t first =
                std::find(plan.blobSlots.begin(), plan.blobSlots.end(), uint32_t(b)) - plan.blobSlots.begin();
            return fail(error, entryName(first, assets[first].path) + ": the blob \"" + assets[first].blob +
                                   "\" holds no bytes");
        }
    }

    // Dependencies by entry index, then a depth-first walk for cycles.
    std::vector<std::vector<size_t>> edges(assets.size());
    // Each dependency is recorded twice: as an index for the cycle walk below, and as a pair of
    // AssetIDs for the manifest.
    for (size_t i = 0; i < assets.size(); ++i) {
        for (const std::string& path : assets[i].dependencies) {
            size_t j = 0;
            while (j < assets.size() && assets[j].path != path) {
                ++j;
            }
            if (j == assets.size()) {
                return fail(error,
                            entryName(i, assets[i].path) + ": the dependency \"" + path + "\" is not listed");
            }
            edges[i].push_back(j);
            plan.dependencies.push_back({plan.ids[i], plan.ids[j]});
        }
    }
    // OnPath marks the assets on the chain being followed, Done those whose dependencies were all
    // walked without meeting a cycle. With A needing B and B needing A, both are OnPath when B's
    // edge reaches A, and that is the cycle.
    enum : uint8_t { Unvisited, OnPath, Done };
    std::vector<uint8_t> state(assets.size(), Unvisited);
    // An explicit stack keeps a long dependency chain from using up the call stack.
    std::vector<std::pair<size_t, size_t>> stack; // (asset, next edge)
    for (size_t start = 0; start < assets.size(); ++start) {
        if (state[start] != Unvisited) {
            continue;
        }
        stack.push_back({start, 0});
        state[start] = OnPath;
        while (!stack.empty()) {
            // Both names refer into the last stack element, so neither may be used after the
            // push_back or pop_back below.
            auto& [node, next] = stack.back();
            if (next == edges[node].size()) {
                state[node] = Done;
                stack.pop_back();
                continue;
            }
            // The edge counter moves on before the walk descends, so on return the node continues
            // with its next dependency.
            size_t target = edges[node][next++];
            // An asset that depends on itself is caught here as well. A target already Done is
            // passed over, so two assets may share a dependency.
            if (state[target] == OnPath) {
                return fail(error, entryName(node, assets[node].path) + ": the dependency \"" +
                                       assets[target].path + "\" closes a cycle");
            }
            if (state[target] == Unvisited) {
                state[target] = OnPath;
                stack.push_back({target, 0});
            }
        }
    }
    // The stable sort keeps the dependencies of one asset in the order in which they were listed.
    std::stable_sort(plan.dependencies.begin(), plan.dependencies.end(),
                     [](const Dependency& a, const Dependency& b) { return a.asset < b.asset; });

    if (!root.empty()) {
        auto listed =
            std::find_if(assets.begin(), assets.end(), [&](const PackAsset& a) { return a.path == root; });
        if (listed == assets.end()) {
            return fail(error, "the root \"" + root + "\" is not listed");
        }
        plan.root = plan.ids[size_t(listed - assets.begin())];
    }
    return true;
}

bool DepotBuilder::check(std::string* error) const {
    Plan unused;
    return plan(unused, error);
}

static std::string join(const std::string& directory, const char* name) {
    return directory + "/" + name;
}

// A depot is read by whoever runs the program, not only by whoever packed it:
// its files are made as a program's own output is, 0666 less the umask, not
// private as the runtime's files are.
static void create(FileSink& sink, const std::string& path) {
    // An open interrupted by a signal is tried again. Any other failure goes to the fatal handler,
    // and the code after it relies on that call not returning.
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Couldn't create %s: %s", path.c_str(), strerror(errno));
    }
    // The swap hands the opened file to the caller's sink and leaves the sink's former state to
    // the local one.
    FileSink opened(ylFile_handleFromDescriptor(fd));
    sink.swap(opened);
}

// Expects a plan that passed its checks. The blob files are all open at once because assets are
// written in listing order, whichever blob each belongs to.
void DepotBuilder::writeFiles(const std::string& directory, const Plan& plan) const {
    std::vector<FileSink> blobs(plan.blobIds.size());
    for (size_t b = 0; b < blobs.size(); ++b) {
        create(blobs[b], join(directory, BlobDepot::generateBlobPath(plan.blobIds[b]).text));
    }
    ZstdCompressor compressor;
    compressor.initCompressor({level});
    std::vector<uint8_t> packed;
    std::vector<BlobSlice> slices(assets.size());
    static const uint8_t zeros[k_sliceAlignment] = {};
    for (size_t i = 0; i < assets.size(); ++i) {
        const PackAsset& asset = assets[i];
        FileSink& sink = blobs[plan.blobSlots[i]];
        // Pads to the next multiple of 16: at position 20 it writes 12 zeros and the asset starts
        // at 32. The outer remainder turns 16 into 0 when the position is already aligned.
        sink.write(zeros, (k_sliceAlignment - uint64_t(sink.position) % k_sliceAlignment) % k_sliceAlignment);
        BlobSlice& slice = slices[i];
        // The struct is written to the index as raw memory, so every byte of it needs a defined
        // value for equal input to give equal files. It also leaves fourCC at 0 for assets stored
        // as they are.
        memset(&slice, 0, sizeof(slice));
        slice.id = plan.ids[i];
        slice.offset = uint64_t(sink.position);
        slice.storedSize = asset.bytes.size();
        slice.unpackedSize = asset.bytes.size();
        slice.blobId = plan.blobIds[plan.blobSlots[i]];
        const uint8_t* stored = asset.bytes.data();
        if (asset.compress) {
            packed.resize(compressor.compressedSizeUpperBound(asset.bytes.size()));
            CompressResult result = compressor.compressBlock(packed.data(), packed.size(), asset.bytes.data(),
                                                             asset.bytes.size());
            // A failed compression, or one that saves nothing, falls back to the raw bytes, with
            // storedSize equal to unpackedSize.
            if (result.status == 0 && result.size < asset.bytes.size()) {
                slice.storedSize = result.size;
                slice.fourCC = compressor.fourCC();
                stored = packed.data();
            }
        }
        sink.write(stored, slice.storedSize);
    }
    for (FileSink& sink : blobs) {
        sink.close();
    }

    // The index comes after the blobs because offsets and stored sizes are known only once the
    // assets are written. It holds magic, version and slice count, then the slices in listing
    // order, then the blob count and the blob IDs.
    FileSink index;
    create(index, join(directory, "assets.index"));
    uint32_t header[3] = {k_blobIndexMagic, k_blobIndexVersion, uint32_t(slices.size())};
    index.write(header, sizeof(header));
    index.write(slices.data(), slices.size() * sizeof(BlobSlice));
    uint32_t blobCount = uint32_t(plan.blobIds.size());
    index.write(&blobCount, sizeof(blobCount));
    index.write(plan.blobIds.data(), plan.blobIds.size() * sizeof(uint64_t));
    index.close();

    writeManifest(directory, plan);
    writeTexts(directory);
}

void DepotBuilder::writeLooseFiles(const std::string& directory, const Plan& plan) const {
    for (size_t i = 0; i < assets.size(); ++i) {
        // Room for two hex digits, a slash, fourteen hex digits and the terminating zero: 2 + 1 +
        // 14 + 1 = 18.
        char name[18];
        depot_generateArtifactPath(plan.ids[i], name, sizeof(name));
        std::string file = join(directory, name);
        // The top byte's directory: "<directory>/xx".
        std::error_code code;
        // The 3 extra characters are the slash and the two hex digits. The error code is not
        // looked at here; if the directory is missing, creating the file below fails and reports
        // it.
        fs::create_directories(file.substr(0, directory.size() + 3), code);
        FileSink sink;
        create(sink, file);
        sink.write(assets[i].bytes.data(), assets[i].bytes.size());
        sink.close();
    }
    writeManifest(directory, plan);
    if (!texts.empty()) {
        writeTexts(directory);
    }
}

void DepotBuilder::writeManifest(const std::string& directory, const Plan& plan) const {
    Manifest manifest;
    manifest.rootAsset = plan.root;
    manifest.spec = plan.spec;
    manifest.reserve(assets.size());
    for (size_t i = 0; i < assets.size(); ++i) {
        ManifestEntry entry;
        // Clearing the entry leaves zeros behind the path, which is copied without a terminator.
        memset(&entry, 0, sizeof(entry));
        memcpy(entry.path, assets[i].path.data(), assets[i].path.size());
        entry.id = plan.ids[i];
        entry.type = assets[i].type;
        manifest.entries.push_back(entry);
    }
    manifest.dependencies.assign(plan.dependencies.data(),
                                 plan.dependencies.data() + plan.dependencies.size());
    FileSink manifestSink;
    create(manifestSink, join(directory, k_manifestFilename));
    BinaryS11nToken token;
    saveManifest(manifestSink, token, manifest);
    manifestSink.close();
}

void DepotBuilder::writeTexts(const std::string& directory) const {
    StringInterner interner;
    for (const std::string& text : texts) {
        interner.intern(text.data(), text.size());
    }
    FileSink l10n;
    create(l10n, join(directory, "assets.l10n"));
    StringTableS11n::save(l10n, interner);
    l10n.close();
}

// One string for the whole process, without a lock, so two depots must not be written at the same
// time from different threads.
static std::string s_pendingDirectory;

const std::string& depotBuilder_pendingDirectory() {
    return s_pendingDirectory;
}

// Fills a sibling temporary directory and renames it into place, so a failed
// run leaves an existing directory as it was.
static bool publish(const std::string& directory, std::string* error,
                    const std::function<void(const std::string&)>& fill) {
    // Trailing slashes have to go, or the suffixes added below would name something inside the
    // target: "out/" would give "out/.depotpack-new.7" instead of "out.depotpack-new.7". A lone
    // "/" is kept.
    std::string target = directory;
    while (target.size() > 1 && target.back() == '/') {
        target.pop_back();
    }
    // The process ID keeps the temporary names of programs running at the same time apart.
    std::string pid = std::to_string(getpid());
    std::string temporary = target + ".depotpack-new." + pid;
    std::string previous = target + ".depotpack-old." + pid;
    std::error_code code;
    // create_directories returns false for a directory that already exists, so a leftover of the
    // same name must be removed first.
    fs::remove_all(temporary, code);
    if (!fs::create_directories(temporary, code)) {
        return fail(error, "cannot create the directory " + temporary + ": " + code.message());
    }
    // Set before filling because a fatal stop inside fill does not come back here, and cleared
    // once the files are complete.
    s_pendingDirectory = temporary;
    fill(temporary);
    s_pendingDirectory.clear();
    // A directory cannot be renamed onto one that has contents, so an existing target is moved
    // aside first. For a moment between the two renames there is nothing at the target path.
    bool replacing = fs::exists(target, code);
    if (replacing) {
        fs::rename(target, previous, code);
        if (code) {
            fs::remove_all(temporary, code);
            return fail(error, "cannot move the earlier depot " + target + " aside: " + code.message());
        }
    }
    fs::rename(temporary, target, code);
    if (code) {
        // The message is built before the clean-up because the calls below overwrite the code.
        std::string message = "cannot rename " + temporary + " to " + target + ": " + code.message();
        if (replacing) {
            fs::rename(previous, target, code);
        }
        fs::remove_all(temporary, code);
        return fail(error, message);
    }
    if (replacing) {
        // The earlier depot is deleted only once the new one is in place, and a failure to delete
        // it does not fail the run.
        fs::remove_all(previous, code);
    }
    return true;
}

bool DepotBuilder::write(const std::string& directory, std::string* error) const {
    Plan settled;
    // The && keeps publish from touching the disk when the plan fails.
    return plan(settled, error) &&
           publish(directory, error, [&](const std::string& temporary) { writeFiles(temporary, settled); });
}

bool DepotBuilder::writeLoose(const std::string& directory, std::string* error) const {
    Plan settled;
    return plan(settled, error) && publish(directory, error, [&](const std::string& temporary) {
               writeLooseFiles(temporary, settled);
           });
}

} // namespace yorla
