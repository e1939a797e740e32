// A depot that passes every call to another one and records it, so tests can
// see what a wrapper or a source asks of the depot under it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "yl_assets/depot.h"

struct DepotCall {
    std::string operation; // "open", "close", "read", "size", "seek", "block"
    int64_t value;         // bytes asked for a read or a block, the position of a seek, else 0

    bool operator==(const DepotCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const DepotCall& call) {
    return out << call.operation << "(" << call.value << ")";
}

class RecordingDepot : public yorla::Depot {
public:
    explicit RecordingDepot(yorla::Depot& inner) : m_inner(inner) {}

    yorla::AssetHandle openAsset(yorla::AssetID id) override {
        calls.push_back({"open", 0});
        return m_inner.openAsset(id);
    }
    void closeAsset(yorla::AssetHandle handle) override {
        calls.push_back({"close", 0});
        m_inner.closeAsset(handle);
    }
    uint64_t readFromAsset(yorla::AssetHandle handle, uint64_t n, void* destination) override {
        calls.push_back({"read", int64_t(n)});
        return m_inner.readFromAsset(handle, n, destination);
    }
    uint64_t getAssetSize(yorla::AssetHandle handle) const override {
        calls.push_back({"size", 0});
        return m_inner.getAssetSize(handle);
    }
    void seekInAsset(yorla::AssetHandle handle, int64_t position) override {
        calls.push_back({"seek", position});
        m_inner.seekInAsset(handle, position);
    }
    const void* getBlockPtr(yorla::AssetHandle handle, int64_t position, uint64_t* n) override {
        calls.push_back({"block", int64_t(*n)});
        return m_inner.getBlockPtr(handle, position, n);
    }

    mutable std::vector<DepotCall> calls;

private:
    yorla::Depot& m_inner;
};
