// The window's drawable source: drawables over a small ring of textures and
// the render pass descriptor that goes with the current one.
#include "metal/mtl_view_internal.h"
#include "metal/mtl_core_internal.h"
#include "metal/mtl_formats_internal.h"
#include "metal/mtl_object_internal.h"
#include "metal/mtl_resource_internal.h"

#include <algorithm>

namespace mtl {

using namespace detail;

// Hands out one drawable at a time, with a pass descriptor that renders into it. View::make checks
// the formats and sample count, and setDrawableSize merely records a size; the textures follow at
// the next call that needs them. currentDrawable is the centre: it returns the same drawable until
// that one is scheduled for presentation or the size changes, then brings the textures up to date,
// takes the next ring slot and rewrites passDescriptor. currentRenderPassDescriptor goes through
// it, so descriptor and drawable belong together. The view's fields carry no lock, so calls on one
// view must not overlap.
Texture* Drawable::texture() const {
    return static_cast<const DrawableImpl*>(this)->texture.get();
}

bool Drawable::presented() const {
    return static_cast<const DrawableImpl*>(this)->presented.load();
}

Ref<View> View::make(Device* device, PixelFormat colorPixelFormat, PixelFormat depthStencilPixelFormat,
                     uint64_t width, uint64_t height, uint32_t sampleCount) {
    if (!device) {
        report("View::make: no device was given; no view is made");
        return nullptr;
    }
    const FormatInfo* color = formatInfo(colorPixelFormat);
    if (!color || !color->colorRenderable) {
        report("View::make: the colour pixel format cannot be rendered to; no view is made");
        return nullptr;
    }
    if (depthStencilPixelFormat != PixelFormat::Invalid) {
        const FormatInfo* ds = formatInfo(depthStencilPixelFormat);
        // currentDrawable binds this texture as the depth attachment whenever it exists, so a
        // format with stencil but no depth is refused too.
        if (!ds || !ds->hasDepth) {
            report("View::make: the depth-stencil pixel format has no depth; no view is made");
            return nullptr;
        }
    }
    Core* core = impl(device)->core();
    // n & (n - 1) clears the lowest set bit and leaves 0 for a power of two: 4 & 3 is 0, but 6 & 5
    // is 4. Zero would pass that test, so it is ruled out first.
    if (sampleCount == 0 || sampleCount > uint32_t(core->maxSamples) ||
        (sampleCount & (sampleCount - 1)) != 0) {
        report("View::make: sample count %u is not a power of two up to %d; no view is made", sampleCount,
               core->maxSamples);
        return nullptr;
    }
    Ref<ViewImpl> view = Ref<ViewImpl>::adopt(new ViewImpl(impl(device)));
    view->colorFormat = colorPixelFormat;
    view->depthStencilFormat = depthStencilPixelFormat;
    view->sampleCount = sampleCount;
    // Makes no texture yet: texturesWidth and texturesHeight start at 0, which no clamped size
    // equals, so the first prepareTextures builds them.
    view->setDrawableSize(width, height);
    return view;
}

Device* View::device() const {
    return static_cast<const ViewImpl*>(this)->device.get();
}
PixelFormat View::colorPixelFormat() const {
    return static_cast<const ViewImpl*>(this)->colorFormat;
}
PixelFormat View::depthStencilPixelFormat() const {
    return static_cast<const ViewImpl*>(this)->depthStencilFormat;
}
uint32_t View::sampleCount() const {
    return static_cast<const ViewImpl*>(this)->sampleCount;
}
uint64_t View::drawableWidth() const {
    return static_cast<const ViewImpl*>(this)->width;
}
uint64_t View::drawableHeight() const {
    return static_cast<const ViewImpl*>(this)->height;
}

// A zero side becomes 1, so a window of no size still gets 1x1 textures.
void View::setDrawableSize(uint64_t width, uint64_t height) {
    ViewImpl* v = static_cast<ViewImpl*>(this);
    v->width = std::max<uint64_t>(width, 1);
    v->height = std::max<uint64_t>(height, 1);
}

namespace detail {

// The depth and multisample textures follow the drawable size at once; the
// ring's colour textures are made when first handed out (see colorTexture),
// so the first frame waits for one of them rather than three.
void ViewImpl::prepareTextures() {
    if (texturesWidth == width && texturesHeight == height) {
        return;
    }
    // Drops the view's references alone; a drawable handed out earlier holds its own and keeps its
    // texture at the old size.
    for (Ref<TextureImpl>& t : colorTextures) {
        t = nullptr;
    }
    TextureDescriptor d = colorDescriptor();
    // The passes render into these; only the colour is resolved.
    d.usage = TextureUsage::RenderTarget;
    if (sampleCount > 1) {
        d.textureType = TextureType::Type2DMultisample;
        d.sampleCount = sampleCount;
    }
    // Null at one sample, which is how currentDrawable knows to render straight into the ring's
    // texture. The depth texture below reuses the same descriptor, so its sample count matches the
    // colour's.
    multisampleTexture = sampleCount > 1 ? make(d) : nullptr;
    depthTexture = nullptr;
    if (depthStencilFormat != PixelFormat::Invalid) {
        d.pixelFormat = depthStencilFormat;
        depthTexture = make(d);
    }
    texturesWidth = width;
    texturesHeight = height;
}

TextureDescriptor ViewImpl::colorDescriptor() const {
    TextureDescriptor d;
    d.pixelFormat = colorFormat;
    d.width = width;
    d.height = height;
    d.usage = TextureUsage::RenderTarget | TextureUsage::ShaderRead;
    d.storageMode = StorageMode::Private;
    return d;
}

Ref<TextureImpl> ViewImpl::make(const TextureDescriptor& desc) {
    Ref<Texture> made = device->newTextureWithDescriptor(desc);
    return Ref<TextureImpl>(made ? impl(made.get()) : nullptr);
}

// Returns the slot itself, so a texture that could not be made leaves it empty and is tried again
// on its next turn.
Ref<TextureImpl>& ViewImpl::colorTexture(uint32_t index) {
    Ref<TextureImpl>& texture = colorTextures[index];
    if (!texture) {
        texture = make(colorDescriptor());
    }
    return texture;
}

} // namespace detail

Drawable* View::currentDrawable() {
    ViewImpl* v = static_cast<ViewImpl*>(this);
    // Asking again within a frame must not use up another ring slot. The test is on
    // presentScheduled, so the next frame moves on without waiting for presented to turn true.
    if (v->current && !v->current->presentScheduled &&
        (v->current->texture->desc.width == v->width && v->current->texture->desc.height == v->height)) {
        return v->current.get();
    }
    v->prepareTextures();
    Ref<TextureImpl>& texture = v->colorTexture(v->nextTexture);
    // Runs 0, 1, 2, 0 and steps on even when the texture is missing.
    v->nextTexture = (v->nextTexture + 1) % 3;
    if (!texture || (v->sampleCount > 1 && !v->multisampleTexture)) {
        v->current = nullptr;
        return nullptr;
    }
    v->current = Ref<DrawableImpl>::adopt(new DrawableImpl(texture));

    RenderPassDescriptor& d = v->passDescriptor;
    // Starts from defaults so that nothing a caller changed for the last drawable carries over.
    // Changes made after this last until the next drawable.
    d = RenderPassDescriptor{};
    d.colorAttachments[0].loadAction = LoadAction::Clear;
    if (v->multisampleTexture) {
        d.colorAttachments[0].texture = v->multisampleTexture.get();
        d.colorAttachments[0].resolveTexture = texture.get();
        d.colorAttachments[0].storeAction = StoreAction::MultisampleResolve;
    } else {
        d.colorAttachments[0].texture = texture.get();
        d.colorAttachments[0].storeAction = StoreAction::Store;
    }
    if (v->depthTexture) {
        d.depthAttachment.texture = v->depthTexture.get();
        d.depthAttachment.loadAction = LoadAction::Clear;
        d.depthAttachment.clearDepth = 1.0;
        // A combined format must fill both attachments with one texture; the encoder refuses two
        // different ones.
        if (v->depthTexture->info->hasStencil) {
            d.stencilAttachment.texture = v->depthTexture.get();
            d.stencilAttachment.loadAction = LoadAction::Clear;
            d.stencilAttachment.clearStencil = 0;
        }
    }
    return v->current.get();
}

RenderPassDescriptor* View::currentRenderPassDescriptor() {
    ViewImpl* v = static_cast<ViewImpl*>(this);
    // currentDrawable has to run first, since it may rewrite the descriptor this returns.
    return currentDrawable() ? &v->passDescriptor : nullptr;
}

Texture* View::depthStencilTexture() {
    ViewImpl* v = static_cast<ViewImpl*>(this);
    v->prepareTextures();
    return v->depthTexture.get();
}

Texture* View::multisampleColorTexture() {
    ViewImpl* v = static_cast<ViewImpl*>(this);
    v->prepareTextures();
    return v->multisampleTexture.get();
}

} // namespace mtl
