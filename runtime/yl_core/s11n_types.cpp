/*
 * Tests whether elements are whole bytes wide and fills in the padding elements that describe gaps
 * in a record.
 */
#include "yl_core/s11n_types.h"

namespace yorla {

bool arePODElementsEndianSwappable(const PODDescription& description) {
    for (uint16_t i = 0; i < description.count; ++i) {
        if (description.elements[i].bits % 8 != 0) {
            return false;
        }
    }
    return true;
}

void initPODPaddingElement(PODElement& element, uint64_t byteCount) {
    element.count = 1;
    element.type = PODElement::Padding;
    // 3 bytes give 24; 32 bytes give 256, kept as 0.
    element.bits = static_cast<uint8_t>(8 * byteCount);
}

} // namespace yorla
