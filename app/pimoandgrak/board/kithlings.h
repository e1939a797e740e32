// The six kithlings, each a KithlingSystem over its own component: they take
// an address (Talkable.state 0 from Pimo, 1 from Grak) by setting it to 2
// and react by their state tables. Main thread only.
#pragma once

#include "pimoandgrak/board/kithling_system.h"

namespace pimoandgrak {

class PimoGrakSystem;

// Swaps tiles with the speaker through a laser beam; animates the lasers.
class ColdOneSystem : public KithlingSystem {
public:
    ColdOneSystem(const KithlingArgs& args, PimoGrakSystem* characters);

    PimoGrakSystem* pimoGrak;

protected:
    uint8_t kithlingType() const override { return ComponentType_ColdOne; }
    void doAI(yorla::entity::World& world, Kithling& k) override;
    void doAnimation(yorla::entity::World& world, Kithling& k) override;
    void frameSlot(yorla::entity::World& world, uint32_t slot, bool animationStep) override;

private:
    void takeAddress(yorla::entity::World& world, Kithling& k, ColdOne& cold);
    void swap(yorla::entity::World& world, Kithling& k, ColdOne& cold);
    void release(yorla::entity::World& world, Kithling& k, ColdOne& cold);
};

// Does not listen; falls and lands as a block.
class DeadOneSystem : public KithlingSystem {
public:
    explicit DeadOneSystem(const KithlingArgs& args) : KithlingSystem(args) {}

protected:
    uint8_t kithlingType() const override { return ComponentType_DeadOne; }
    void doAI(yorla::entity::World& world, Kithling& k) override;
    void doAnimation(yorla::entity::World& world, Kithling& k) override;
};

// Steps one tile, or casts magic on the kithling ahead and takes its tile.
class MagicOneSystem : public KithlingSystem {
public:
    explicit MagicOneSystem(const KithlingArgs& args) : KithlingSystem(args) {}

protected:
    uint8_t kithlingType() const override { return ComponentType_MagicOne; }
    void doAI(yorla::entity::World& world, Kithling& k) override;
    void doAnimation(yorla::entity::World& world, Kithling& k) override;

private:
    void walkStep(yorla::entity::World& world, Kithling& k, MagicOne& magic);
    void startMagic(Kithling& k, MagicOne& magic) const;
};

// Ducks for Grak, stands up for Pimo.
class ScaredOneSystem : public KithlingSystem {
public:
    explicit ScaredOneSystem(const KithlingArgs& args) : KithlingSystem(args) {}

protected:
    uint8_t kithlingType() const override { return ComponentType_ScaredOne; }
    void doAI(yorla::entity::World& world, Kithling& k) override;
    void doAnimation(yorla::entity::World& world, Kithling& k) override;
};

// Walks one tile per address.
class LazyOneSystem : public KithlingSystem {
public:
    explicit LazyOneSystem(const KithlingArgs& args) : KithlingSystem(args) {}

protected:
    uint8_t kithlingType() const override { return ComponentType_LazyOne; }
    void doAI(yorla::entity::World& world, Kithling& k) override;
    void doAnimation(yorla::entity::World& world, Kithling& k) override;
};

// Blows a column of wind up to the first obstacle; walks one tile per
// address; animates the wind.
class BlowingOneSystem : public KithlingSystem {
public:
    explicit BlowingOneSystem(const KithlingArgs& args) : KithlingSystem(args) {}

    // The state decision: falling, blocked or blowing, from the column above.
    void checkForNextBlowingOneState(Kithling& k, BlowingOne& blowing) const;
    // Blowing and talkable: the wind up to the first tile neither free nor
    // holding Pimo or Grak (the wind above it keeps its state); else all off.
    void showBlowingOneWind(yorla::entity::World& world, Kithling& k, const BlowingOne& blowing) const;

protected:
    uint8_t kithlingType() const override { return ComponentType_BlowingOne; }
    void doAI(yorla::entity::World& world, Kithling& k) override;
    void doAnimation(yorla::entity::World& world, Kithling& k) override;
    void frameSlot(yorla::entity::World& world, uint32_t slot, bool animationStep) override;
};

} // namespace pimoandgrak
