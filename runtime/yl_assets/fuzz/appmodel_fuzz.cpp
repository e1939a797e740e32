// libFuzzer target: AppModel assets (binary documents) loaded through their
// loader, then converted into records of a reflected type.
#include <cstddef>
#include <vector>

#include "fuzz_support.h"
#include "yl_assets/appmodel.h"
#include "yl_core/byte_stream.h"
#include "yl_runtime/yl_json.h"
#include "yl_runtime/yl_typeinfo.h"

using namespace yorla;

namespace {

// A record of every field kind the conversion knows.
struct Piece {
    uint64_t sprite;
    float offset[2];
    double mass;
    int32_t count;
    char label[12];
    uint8_t layer;
};

// Shares the name "float" with the type of the offset field, so mass is tied to this eight-byte
// entry by pointer rather than by name.
YlTypeInfo s_f64 = {8, 8, 0, nullptr, "float", nullptr};

// Sizes cover the whole member, arrays included: offset is two 4-byte floats, hence 8, and label
// is 12 chars.
YlFieldInfo s_pieceFields[] = {
    {{"yorla::AssetID"}, "sprite", 0, uint16_t(offsetof(Piece, sprite)), 8},
    {{"float"}, "offset", 0, uint16_t(offsetof(Piece, offset)), 8},
    {{nullptr}, "mass", YL_FIELD_RESOLVED, uint16_t(offsetof(Piece, mass)), 8}, // typeInfo set at start
    {{"int"}, "count", 0, uint16_t(offsetof(Piece, count)), 4},
    {{"char"}, "label", 0, uint16_t(offsetof(Piece, label)), 12},
    {{"uint8_t"}, "layer", 0, uint16_t(offsetof(Piece, layer)), 1},
};
// The 6 must match the number of entries in s_pieceFields.
YlTypeInfo s_piece = {sizeof(Piece), alignof(Piece), 6, s_pieceFields, "Piece", nullptr};

int ignoreError(YlParser*, const char*) {
    return 0;
}

void use(ResourceCache&, void* data, void*) {
    Document* document = static_cast<Document*>(data);
    if (!document->document) {
        return;
    }
    DocumentNode root = DocumentNode::fromRoot(document->document);
    // The count comes from the input, so it is capped before it sizes an allocation: 4095 elements
    // give 4095 pieces, while 4096 or more give none and skip the array conversion.
    std::vector<Piece> pieces(root.count() < 4096 ? root.count() : 0);
    if (!pieces.empty()) {
        appModel_convertArray(root, pieces.data(), &s_piece);
    }
    Piece one;
    // The same root is also read as a single record, whatever its count, so both conversions meet
    // each document.
    appModel_convertStruct(root, &one, &s_piece);
    for (DocumentNode node : root) {
        if (node.count() > 0) {
            appModel_convertStruct(node, &one, &s_piece);
        }
    }
}

} // namespace

void ylfuzz::writeSeeds() {
    // The first text's rows follow Piece's field order and mix in misfits, such as 2.9 for the int
    // count, an empty offset and true for layer.
    const char* texts[] = {
        R"([["00000000000000ff", [1, 2.5], 0.1, -7, "seven", 200],
            ["ffffffffffffffff", [], 4, 2.9, "", true]])",
        R"({"pieces": [[1, 2, 3]], "name": "model", "scale": 0.5, "flags": [true, false, null]})",
    };
    int i = 0;
    for (const char* text : texts) {
        StringSource source(text);
        YlParser parser{nullptr, 0, 0, ignoreError};
        Document document;
        document.loadJSONDocument(source, &parser);
        StringSink sink;
        document.saveBinaryDocument(sink);
        char name[32];
        snprintf(name, sizeof(name), "model%d.appmodel", i++);
        ylfuzz::writeSeed(name, sink);
    }
}

void ylfuzz::start() {
    // Index 2 is mass, so reordering s_pieceFields means changing it here. LLVMFuzzerInitialize
    // calls this before any input runs.
    s_pieceFields[2].typeInfo = &s_f64;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AppModelLoader loader;
    // With null plumbing the GPU steps are skipped, and use runs only after a load that was not
    // refused.
    ylfuzz::loadAsset(loader, k_appModelAssetType, data, size, nullptr, use);
    return 0;
}
