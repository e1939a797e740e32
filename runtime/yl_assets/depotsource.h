// The byte source over one asset of a depot: what loaders read. It keeps its
// own read position and seeks the depot's handle to it before every read, so
// several sources may share one handle. A source belongs to one thread.
#pragma once

#include <cstdint>

#include "yl_assets/depot.h"
#include "yl_core/byte_stream.h"

namespace yorla {

class DepotSource : public ByteSource {
public:
    // No asset: position and size 0.
    explicit DepotSource(Depot* depot);
    // Opens the asset and owns the handle. The size is asked for at once, so a
    // depot that gives no handle stops the program ("Invalid handle").
    DepotSource(Depot* depot, AssetID id);
    // Adopts an open handle, closing it at the end when it owns it; the
    // handle is seeked to 0.
    DepotSource(Depot* depot, AssetHandle handle, bool owns);
    // As close.
    ~DepotSource() override;
    DepotSource(const DepotSource&) = delete;
    DepotSource& operator=(const DepotSource&) = delete;

    // Closes the current asset, then opens the id in the same depot and owns
    // the handle; position 0. False, with size 0, when the depot gives no handle.
    bool tryOpen(AssetID id);
    // As tryOpen, but a depot that gives no handle stops the program with
    // "Can't open asset: <path> (<id>)".
    void open(AssetID id);
    // Closes the current asset and opens the id in another depot, as open.
    void open(Depot* depot, AssetID id);
    // Closes an owned handle; handle, ownership, position and size become 0.
    void close();

    int64_t size() const override;
    // The depot's in-place bytes for the handle.
    const uint8_t* getBlockPtr(int64_t pos, uint64_t* n) override;
    // Reads no further than the asset's end (then returns 1, end of file);
    // asks the depot nothing for 0 bytes.
    int implRead(void* dst, uint64_t* n) override;

    uint64_t assetSize = 0;
    Depot* depot;
    AssetHandle handle;
    bool ownsHandle = false;
    // The asset opened by id; 0 for an adopted handle.
    AssetID asset;
};

// While it lives, the thread's file scope names an asset, as a load's does:
// bytes a resource reads after its load (movie frames, a streamed sound) are
// that asset's, and damage found in them is reported naming it.
class AssetFileScope {
public:
    // The asset a depot source was opened on, named by the runtime's asset
    // path lookup; nothing for another source or an adopted handle.
    explicit AssetFileScope(const ByteSource* source);
    // Nothing for null.
    explicit AssetFileScope(const char* path);
    ~AssetFileScope();
    AssetFileScope(const AssetFileScope&) = delete;
    AssetFileScope& operator=(const AssetFileScope&) = delete;

private:
    bool m_pushed = false;
};

} // namespace yorla
