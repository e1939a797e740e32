// The GUI event handling system as the application calls it.
#pragma once

namespace yorla::entity {
class World;
}

namespace pimoandgrak {

class GUIEventHandlingSystem {
public:
    // Works off the GUI events queued while the world's systems ran.
    void processGUIEvents(yorla::entity::World& world);
};

} // namespace pimoandgrak
