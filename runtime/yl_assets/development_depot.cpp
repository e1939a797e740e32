// The depot of a development run: loose files over the packed depot.
#include <unistd.h>

#include "yl_assets/blobdepot.h"
#include "yl_assets/compositedepot.h"
#include "yl_assets/construct_internal.h"
#include "yl_assets/depot_location.h"
#include "yl_assets/depotprofiler.h"
#include "yl_assets/filesystemdepot.h"
#include "yl_assets/l10n.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

bool isReadable(const Path& directory, const char* name) {
    // Works on a copy, so the caller's directory is not extended by the name.
    Path file = directory;
    file.append(name);
    return access(file.text.data, R_OK) == 0;
}

} // namespace

// The packed depot is tried first because its manifest and localisation table take precedence: the
// loose step supplies them only when blobOpened is still false. A missing directory is not an
// error, it just leaves that depot's flag false. The two flags then pick the composite, the
// profiler or the loose depot.
Depot* depot_createDevelopmentDepot(CompressedBlobDepot* blob, FileSystemDepot* loose, Manifest** manifestOut,
                                    StringTable* l10n, YlAllocator* allocator, const char* spec) {
    if (!spec || !spec[0]) {
        spec = depot_getSpec();
    }
    bool blobOpened = false;
    if (blob) {
        Path directory = depot_getPath(DepotUsage::Packed, spec);
        if (depot_isPresent(directory)) {
            ylLog_format(0, YL_LOG_INFO, "Opening blob depot at %s", directory.text.data);
            blob->openDepot(directory.text.data, nullptr, k_packedDepotHeapSize, nullptr);
            *manifestOut = &blob->blob.manifest;
            depot_loadL10nStrings(l10n, allocator, directory.text.data);
            blobOpened = true;
        } else {
            ylLog_format(0, YL_LOG_INFO, "No blob depot found");
        }
    }
    if (!loose && !blobOpened) {
        ylLog_format(0, YL_LOG_INFO, "Using loose depot");
        return nullptr;
    }

    bool looseOpened = false;
    if (loose) {
        Path directory = depot_getPath(DepotUsage::Development, spec);
        if (depot_isPresent(directory)) {
            loose->open(StringView(directory.text.data), allocator);
            looseOpened = true;
            if (!blobOpened) {
                *manifestOut = &loose->manifest;
                if (isReadable(directory, Depot_L10nFilename)) {
                    depot_loadL10nStrings(l10n, allocator, directory.text.data);
                }
            }
        } else {
            ylLog_format(0, YL_LOG_INFO, "No loose depot found");
        }
    }

    // Replaced only now, because creating the composite or profiler needs a real allocator. The
    // calls above get the caller's value, null included, which FileSystemDepot::open takes as a
    // sign to keep the allocators it has.
    if (!allocator) {
        allocator = ylMemory_defaultAllocator();
    }
    if (blobOpened && looseOpened) {
        ylLog_format(0, YL_LOG_INFO, "Using loose on top of blob depot");
        // The composite looks up types in the packed manifest. Both depots are added with type 0,
        // so an asset that exists only as a loose file is not shut out for being unlisted there.
        CompositeDepot* composite = assets_create<CompositeDepot>(allocator, &blob->blob.manifest, allocator);
        // Loose files replace packed assets of the same id.
        composite->addSubDepot(loose, 0);
        // Has to stay last: the packed depot stops the program for an asset it lacks, so a depot
        // added after it would not be asked.
        composite->addSubDepot(blob, 0);
        return composite;
    }
    if (blobOpened) {
        ylLog_format(0, YL_LOG_INFO, "Using blob depot with profiling");
        return assets_create<DepotProfiler>(allocator, static_cast<Depot*>(blob));
    }
    ylLog_format(0, YL_LOG_INFO, "Using loose depot");
    // This is the caller's own object, while the two cases above return a new one made in the
    // allocator, so the result cannot be released the same way in every case.
    return looseOpened ? loose : nullptr;
}

} // namespace yorla
