// The GUI event handling system as the application calls it.
#pragma once

#include "world/entity.h"

namespace yorla::entity {
class World;
}

namespace pimoandgrak {

class GUIEventHandlingSystem {
public:
    // Works off the GUI events queued while the world's systems ran.
    void processGUIEvents(yorla::entity::World& world);

    void setUsedGuiEntity(yorla::Entity entity) { usedGuiEntity = entity; }
    // An interface element took the pointer this frame.
    bool usedGuiEntitySet() const {
        return usedGuiEntity.index() != yorla::Entity::k_invalidIndex && usedGuiEntity.generation() != 0;
    }

    // The interface element that took the pointer this frame; the player
    // input clears it at the end of each of its frames.
    yorla::Entity usedGuiEntity{0};
};

} // namespace pimoandgrak
