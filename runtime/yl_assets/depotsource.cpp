/*
 * Presents one asset of a depot as a byte stream with its own position. The handle comes from
 * opening an id or is adopted from the caller, and ownsHandle decides whether close gives it back
 * to the depot. Every reopening closes first, as does the destructor. AssetFileScope uses the id
 * kept by the source to name the asset for as long as the scope lives.
 */
#include "yl_assets/depotsource.h"

#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

DepotSource::DepotSource(Depot* depot_) : depot(depot_) {}

DepotSource::DepotSource(Depot* depot_, AssetID id) : depot(depot_), ownsHandle(true), asset(id) {
    handle = depot->openAsset(id);
    assetSize = depot->getAssetSize(handle);
}

DepotSource::DepotSource(Depot* depot_, AssetHandle handle_, bool owns)
    : depot(depot_), handle(handle_), ownsHandle(owns) {
    depot->seekInAsset(handle, 0);
    assetSize = depot->getAssetSize(handle);
}

DepotSource::~DepotSource() {
    close();
}

bool DepotSource::tryOpen(AssetID id) {
    close();
    handle = depot->openAsset(id);
    if (handle.isNull()) {
        return false;
    }
    ownsHandle = true;
    asset = id;
    assetSize = depot->getAssetSize(handle);
    return true;
}

void DepotSource::open(AssetID id) {
    if (!tryOpen(id)) {
        ylErr_callDataErrorHandler("%s: %s (%llx)", "Can't open asset", ylErr_lookupAssetPath(id.value),
                                   (unsigned long long)id.value);
    }
}

void DepotSource::open(Depot* depot_, AssetID id) {
    // Must come before depot changes, because the old handle can only be closed by the depot that
    // gave it.
    close();
    depot = depot_;
    open(id);
}

void DepotSource::close() {
    if (!handle.isNull() && ownsHandle) {
        depot->closeAsset(handle);
    }
    // With the handle cleared, a second close does nothing, as when the destructor follows an
    // explicit close.
    handle = AssetHandle{};
    ownsHandle = false;
    asset = AssetID();
    position = 0;
    assetSize = 0;
}

int64_t DepotSource::size() const {
    return int64_t(assetSize);
}

const uint8_t* DepotSource::getBlockPtr(int64_t pos, uint64_t* n) {
    return static_cast<const uint8_t*>(depot->getBlockPtr(handle, pos, n));
}

int DepotSource::implRead(void* dst, uint64_t* n) {
    // Comparing first keeps the unsigned subtraction from wrapping; a negative position becomes a
    // huge value and leaves 0 too. With size 100 and position 90, asking for 20 gives 10 bytes and
    // result 1, asking for exactly 10 gives result 0.
    uint64_t rest = uint64_t(position) >= assetSize ? 0 : assetSize - uint64_t(position);
    int result = 0;
    uint64_t k = *n;
    if (k > rest) {
        k = rest;
        result = 1;
    }
    if (k == 0) {
        *n = 0;
        return result;
    }
    depot->seekInAsset(handle, position);
    *n = depot->readFromAsset(handle, k, dst);
    return result;
}

namespace {

const char* assetPathOf(const ByteSource* source) {
    const auto* depotSource = dynamic_cast<const DepotSource*>(source);
    if (!depotSource || !depotSource->asset.isValid()) {
        return nullptr;
    }
    return ylErr_lookupAssetPath(depotSource->asset.value);
}

} // namespace

AssetFileScope::AssetFileScope(const ByteSource* source) : AssetFileScope(assetPathOf(source)) {}

AssetFileScope::AssetFileScope(const char* path) {
    if (path) {
        ylDbg_fileScopePush(path);
        m_pushed = true;
    }
}

AssetFileScope::~AssetFileScope() {
    // Popping without a push of its own would remove an enclosing scope's name.
    if (m_pushed) {
        ylDbg_fileScopePop();
    }
}

} // namespace yorla
