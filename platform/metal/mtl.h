// The whole layer: objects, types, the device and the library container.
#pragma once

#include "metal/mtl_device.h"
#include "metal/mtl_library.h"
#include "metal/mtl_object.h"
#include "metal/mtl_types.h"
