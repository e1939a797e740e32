#include "yl_core/ref_counted.h"

namespace yorla {

RefCounted::~RefCounted() = default;

// Nothing to do in the base.
void RefCounted::aboutToBeDeleted() {}

} // namespace yorla
