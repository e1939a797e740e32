// Private to the layer: the device behind the public class, and the base of
// the objects whose GL state lives on its thread.
#pragma once

#include "metal/mtl_core_internal.h"
#include "metal/mtl_device.h"
#include "metal/mtl_object_internal.h"

#include <cstdint>
#include <memory>

namespace mtl::detail {

class DeviceImpl final : public Device {
public:
    DeviceImpl(std::shared_ptr<Core> core) : m_core(std::move(core)) {}
    ~DeviceImpl() override;
    Core* core() const { return m_core.get(); }

private:
    std::shared_ptr<Core> m_core;
};

template <> struct ImplOf<Device> { using type = DeviceImpl; };

// A public object holding GL state of a device: its GL names are deleted on
// the device thread once the last reference goes.
template <class Public> class DeviceObject : public Public {
public:
    explicit DeviceObject(DeviceImpl* device) : device(device), core(device->core()) {}
    void lastReleased() override { destroyOnDeviceThread(this); }

    Ref<DeviceImpl> device;
    Core* core;
    uint64_t serial = nextSerial();
};

} // namespace mtl::detail
