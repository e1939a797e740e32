// libFuzzer target: text assets through the text loader, then the text of
// every element.
#include "fuzz_support.h"
#include "yl_render/textresource.h"

using namespace yorla;

namespace {

void use(ResourceCache&, void* data, void*) {
    const TextResource& text = *static_cast<TextResource*>(data);
    volatile size_t sum = 0;
    for (uint32_t i = 0; i < text.elements.count(); ++i) {
        StringView element = text.getElementText(int(i));
        for (uint64_t j = 0; j < element.size; ++j) {
            sum = sum + uint8_t(element.data[j]);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextLoader loader;
    ylfuzz::loadAsset(loader, TextResource::k_assetType, data, size, nullptr, use);
    return 0;
}
