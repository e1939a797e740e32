// libFuzzer target: QOI images, decoded straight from memory and through the
// image loader; a decoded image must save and decode again to the same pixels.
#include <cstring>

#include "fuzz_support.h"
#include "yl_core/byte_stream.h"
#include "yl_graphics/bitmap.h"
#include "yl_graphics/image_loader.h"

using namespace yorla;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        BufferedSource source(data, int64_t(size));
        RGBABitmap bitmap(nullptr);
        if (ylfuzz::accepted([&] { return imageLoader_load(source, bitmap); })) {
            StringSink sink;
            RGBABitmap again(nullptr);
            bool back = false;
            ylfuzz::guard([&] {
                if (imageLoader_save(sink, bitmap)) {
                    BufferedSource copy(sink.string().data, int64_t(sink.string().size));
                    back = imageLoader_load(copy, again);
                }
            });
            if (back && (again.width != bitmap.width || again.height != bitmap.height ||
                         memcmp(again.pixels, bitmap.pixels, size_t(bitmap.width) * bitmap.height * 4) != 0)) {
                __builtin_trap();
            }
        }
    }
    ImageLoader loader;
    ylfuzz::loadAsset(loader, ImageResource::ImageAssetType, data, size);
    return 0;
}
