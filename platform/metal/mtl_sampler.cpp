// Sampler states: checked descriptors turned into GL sampler objects.
#include "metal/mtl_core_internal.h"
#include "metal/mtl_gl_internal.h"
#include "metal/mtl_replay_internal.h"
#include "metal/mtl_resource_internal.h"

#include <algorithm>
#include <cmath>

namespace mtl {

using namespace detail;

namespace detail {

// Checks a sampler descriptor on the calling thread and turns it into a GL sampler object on the
// device thread. Device::newSamplerStateWithDescriptor refuses bad values with a report and a null
// result, stores a cleaned copy of the descriptor in a SamplerImpl, and posts the job that fills
// in its GL name. The caller gets the object before that job need have run. The destructor makes
// GL calls, so it needs the thread that has the GL context.
SamplerImpl::~SamplerImpl() {
    // The name stays 0 until the creation job has run, so there is nothing to delete before that.
    if (name) {
        glDeleteSamplers(1, &name);
        core->replayer().forgetSampler(serial);
    }
}

} // namespace detail

namespace {

// Returns 0 for a number outside the enumeration; the three GL constants are nonzero, so the
// caller can use the result as a validity test.
GLenum glWrap(SamplerAddressMode m) {
    switch (m) {
        case SamplerAddressMode::Repeat:
            return GL_REPEAT;
        case SamplerAddressMode::MirrorRepeat:
            return GL_MIRRORED_REPEAT;
        case SamplerAddressMode::ClampToEdge:
            return GL_CLAMP_TO_EDGE;
    }
    return 0;
}

} // namespace

Ref<SamplerState> Device::newSamplerStateWithDescriptor(const SamplerDescriptor& d) {
    const char* call = "newSamplerStateWithDescriptor";
    // These tests also protect the k_min table in the job below, which is indexed by the filter
    // values.
    if (!glWrap(d.sAddressMode) || !glWrap(d.tAddressMode) || !glWrap(d.rAddressMode) ||
        d.minFilter > SamplerMinMagFilter::Linear || d.magFilter > SamplerMinMagFilter::Linear ||
        d.mipFilter > SamplerMipFilter::Linear) {
        report("%s: a filter or address mode is not valid; no sampler state is made", call);
        return nullptr;
    }
    if (!d.normalizedCoordinates) {
        report("%s: unnormalized coordinates are not available; no sampler state is made", call);
        return nullptr;
    }
    // A negative minimum is kept: sampling clamps to the base level anyway.
    if (std::isnan(d.lodMinClamp) || !(d.lodMaxClamp >= d.lodMinClamp)) {
        report("%s: the LOD range %g..%g is not valid; no sampler state is made", call, double(d.lodMinClamp),
               double(d.lodMaxClamp));
        return nullptr;
    }
    // Texture files carry any anisotropy from 0 to 255: clamped without a word.
    SamplerDescriptor desc = d;
    // For example, 0 becomes 1 and 255 becomes 16.
    desc.maxAnisotropy = std::clamp(desc.maxAnisotropy, 1u, 16u);
    DeviceImpl* device = impl(this);
    Ref<SamplerImpl> s = Ref<SamplerImpl>::adopt(new SamplerImpl(device));
    s->desc = desc;
    s->Object::setLabel(desc.label);
    // The captured reference keeps the sampler and its descriptor alive until the job has run.
    device->core()->post([s] {
        const SamplerDescriptor& d = s->desc;
        // Rows follow minFilter and columns mipFilter: Linear (1) with Nearest (1) picks
        // GL_LINEAR_MIPMAP_NEAREST.
        static const GLenum k_min[2][3] = {
            {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
            {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR},
        };
        glCreateSamplers(1, &s->name);
        glSamplerParameteri(s->name, GL_TEXTURE_MIN_FILTER,
                            GLint(k_min[uint32_t(d.minFilter)][uint32_t(d.mipFilter)]));
        glSamplerParameteri(s->name, GL_TEXTURE_MAG_FILTER,
                            d.magFilter == SamplerMinMagFilter::Linear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(s->name, GL_TEXTURE_WRAP_S, GLint(glWrap(d.sAddressMode)));
        glSamplerParameteri(s->name, GL_TEXTURE_WRAP_T, GLint(glWrap(d.tAddressMode)));
        glSamplerParameteri(s->name, GL_TEXTURE_WRAP_R, GLint(glWrap(d.rAddressMode)));
        glSamplerParameterf(s->name, GL_TEXTURE_MIN_LOD, d.lodMinClamp);
        glSamplerParameterf(s->name, GL_TEXTURE_MAX_LOD, d.lodMaxClamp);
        // The device limit applies on top of the clamp above: a request for 16 where the limit is
        // 8 sets 8.
        if (s->core->anisotropic) {
            glSamplerParameterf(s->name, GL_TEXTURE_MAX_ANISOTROPY,
                                std::min(float(d.maxAnisotropy), s->core->maxAnisotropy));
        }
        if (!d.label.empty()) {
            glObjectLabel(GL_SAMPLER, s->name, GLsizei(d.label.size()), d.label.data());
        }
    });
    return s;
}

Device* SamplerState::device() const {
    return static_cast<const SamplerImpl*>(this)->device.get();
}

} // namespace mtl
