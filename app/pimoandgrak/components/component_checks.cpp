// Every record's size and every member's offset against the table's layout.
#include "pimoandgrak/components/component_records.h"

namespace pimoandgrak {
namespace {

// The first assert is needed because a missing attribute gives index -1, for which
// componentTable_attributeOffset returns 0; a misnamed member at offset 0 would then pass the
// second one.
#define PIMOANDGRAK_CHECK_FIELD(Type, member)                                                                     \
    static_assert(componentTable_findAttribute(componentTable_findClass(#Type), #member) >= 0);                 \
    static_assert(offsetof(Type, member) ==                                                                        \
                      componentTable_attributeOffset(componentTable_findClass(#Type),                            \
                                                     componentTable_findAttribute(componentTable_findClass(#Type), \
                                                                                  #member)),                     \
                  #Type "." #member " is not where the schema puts it");
// Catches what offsets cannot show, such as a wrong last member or different padding at the end.
#define PIMOANDGRAK_CHECK_RECORD(Type)                                                                \
    static_assert(sizeof(Type) == componentTable_recordSize(componentTable_findClass(#Type)),         \
                  #Type " does not have the schema's size");

PIMOANDGRAK_COMPONENT_FIELDS(PIMOANDGRAK_CHECK_FIELD)
PIMOANDGRAK_COMPONENT_RECORDS(PIMOANDGRAK_CHECK_RECORD)

#undef PIMOANDGRAK_CHECK_FIELD
#undef PIMOANDGRAK_CHECK_RECORD

// The lists cover the table exactly, in its order.
constexpr bool listsFollowTheTable() {
    // Equal counts come first because the loop below indexes the field list with at. The size list
    // carries no names, so here just its length is compared.
    if (sizeof(k_componentFieldRecords) / sizeof(k_componentFieldRecords[0]) != k_componentAttributeCount ||
        sizeof(k_componentRecordSizes) / sizeof(k_componentRecordSizes[0]) != k_componentClassCount) {
        return false;
    }
    // Counts attributes across classes without using firstAttribute, so a wrong start row shows up
    // as a name mismatch. For Video it has reached 4 + 23 = 27.
    int at = 0;
    for (int c = 0; c < k_componentClassCount; ++c) {
        const ComponentClassInfo& info = k_componentClasses[c];
        for (int i = 0; i < info.attributeCount; ++i, ++at) {
            if (!componentTable_sameName(k_componentFieldRecords[at].record, info.name) ||
                !componentTable_sameName(k_componentFieldRecords[at].member,
                                         k_componentAttributes[info.firstAttribute + i].name)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(listsFollowTheTable(), "the record lists and the schema table disagree");

// Pinned by hand.
static_assert(sizeof(Text) == 40 && offsetof(Text, text) == 8);
// The 8-byte name follows the 4-byte depth without padding; the members end at 49, rounded up to
// 52.
static_assert(sizeof(Layer) == 52 && offsetof(Layer, name) == 4);
static_assert(sizeof(Button) == 40 && offsetof(Button, sound) == 16);
// A 4-byte state and 17 entities of 4 bytes: 4 + 68 = 72.
static_assert(sizeof(BlowingOne) == 72);
static_assert(sizeof(Canvas) == 1);

} // namespace
} // namespace pimoandgrak
