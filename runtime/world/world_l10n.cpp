/*
 * Finds the text for a string key, first as a translation in the wanted language and, failing
 * that, as the text the world itself holds, with found set to false.
 */
#include "world/world.h"

#include "yl_assets/l10n.h"

namespace yorla {

const char* world_lookupL10nString(const entity::World& world, StringGUID key) {
    return world_lookupL10nString(world, key, world.language, nullptr);
}

const char* world_lookupL10nString(const entity::World& world, StringGUID key, YlUserLanguage language,
                                   bool* found) {
    const char* translation = l10n_lookup(key.value, language, found);
    if (translation) {
        return translation;
    }
    if (found) {
        *found = false;
    }
    return world.findString(key);
}

} // namespace yorla
