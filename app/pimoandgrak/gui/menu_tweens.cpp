#include "pimoandgrak/gui/menu_tweens.h"

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/components/component_access.h"
#include "world/coroutine_system.h"
#include "world/tween.h"
#include "world/world.h"
#include "yl_core/allocator_adaptors.h"
#include "yl_runtime/yl_coroutine.h"
#include "yl_runtime/yl_log.h"

namespace pimoandgrak {

using yorla::entity::World;

namespace {

enum class MenuGroup { Main, Pause, GameplayButtons };

// How one slide function moves its elements.
struct Slide {
    MenuGroup group;
    bool in;             // sets the start first and enables the element at the end
    bool endFromPointer; // the end is read through tiledPosition.y at every step
};

bool inGroup(const World& world, uint32_t slot, MenuGroup group) {
    switch (group) {
    case MenuGroup::Main:
        return !activeComponent<PauseMenu>(world, slot) && !activeComponent<HUD>(world, slot);
    case MenuGroup::Pause:
        return activeComponent<PauseMenu>(world, slot) != nullptr;
    case MenuGroup::GameplayButtons:
        return hasComponent<HUD>(world, slot) != nullptr;
    }
    return false;
}

// The place off the screen for the element's group.
float offScreenY(const World& world, uint32_t slot, MenuGroup group, float tiledY) {
    if (group == MenuGroup::GameplayButtons) {
        return tiledY + 200.0f * componentAt<HUD>(world, slot)->touchScale;
    }
    return tiledY - BoardSystem::s_boardHeight;
}

void enableWhenFinished(yorla::TweenEvent event, yorla::Tween* tween) {
    if (event == yorla::TweenEvent::Finished) {
        static_cast<MenuElement*>(tween->userData)->enabled = true;
    }
}

void runSlide(World& world, Slide slide) {
    // One 64-byte tween per element; the scratch allocator only beyond 8 KiB.
    yorla::BufferedAllocator<8192, yorla::TempAllocator> buffer;
    yorla::Tweener tweener(buffer.allocator());
    bool shown = false; // an element of the group is there to slide
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        MenuElement* element = activeComponent<MenuElement>(world, slot);
        Transform* transform = activeComponent<Transform>(world, slot);
        if (!element || !transform) {
            continue;
        }
        element->enabled = false;
        if (!inGroup(world, slot, slide.group)) {
            continue;
        }
        shown = true;
        float& y = transform->position.y;
        const float away = offScreenY(world, slot, slide.group, element->tiledPosition.y);
        yorla::Tween* tween;
        if (slide.in) {
            y = away;
            tween = slide.endFromPointer
                        ? tweener.addTween(&y, &element->tiledPosition.y, 1.0f, yorla::TweenEquation::Cubic,
                                           yorla::TweenEase::Out)
                        : tweener.addTween(&y, element->tiledPosition.y, 1.0f, yorla::TweenEquation::Cubic,
                                           yorla::TweenEase::Out);
            tween->setCallback(enableWhenFinished, element);
        } else {
            tween = tweener.addTween(&y, away, 1.0f, yorla::TweenEquation::Cubic, yorla::TweenEase::Out);
        }
        if (const MenuMoveController* controller = activeComponent<MenuMoveController>(world, slot)) {
            tween->setDelay(slide.in ? controller->startDelayIn : controller->startDelayOut);
        }
    }
    // The callbacks add no tweens, so the list is stepped in place.
    while (yorla::tween_stepTweens(world.deltaTime, tweener.tweens.begin(), tweener.tweens.end()) != 0) {
        ylCoroutine_yield();
    }
    tweener.tweens.dispose();
    // Where a slide ends its elements take clicks again: the line tells a
    // watcher so, where the world shows the group at all.
    static const char* const k_groupNames[] = {"main menu", "pause menu", "gameplay buttons"};
    if (shown) {
        ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Slid %s %s", k_groupNames[int(slide.group)],
                          slide.in ? "in" : "out");
    }
}

} // namespace

void menu_tweenMainMenuIn(World& world) {
    runSlide(world, {MenuGroup::Main, true, true});
}

void menu_tweenMainMenuOut(World& world) {
    runSlide(world, {MenuGroup::Main, false, false});
}

void menu_tweenPauseMenuIn(World& world) {
    runSlide(world, {MenuGroup::Pause, true, false});
}

void menu_tweenPauseMenuOut(World& world) {
    runSlide(world, {MenuGroup::Pause, false, false});
}

void menu_tweenGameplayButtonsIn(World& world) {
    runSlide(world, {MenuGroup::GameplayButtons, true, true});
}

void menu_tweenGameplayButtonsOut(World& world) {
    runSlide(world, {MenuGroup::GameplayButtons, false, false});
}

void MenuMoveSystem::awake3(World& world) {
    bool menuWorld = false;
    for (uint32_t slot = 0; slot < world.slotCount() && !menuWorld; ++slot) {
        menuWorld = hasComponent<MenuSounds>(world, slot) != nullptr;
    }
    if (menuWorld) {
        coroutines->startCoroutine(menu_tweenMainMenuIn);
        coroutines->startCoroutine(menu_tweenGameplayButtonsIn);
    }
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (!isActiveSlot(world, slot)) {
            continue;
        }
        Transform* transform = hasComponent<Transform>(world, slot);
        MenuElement* element = hasComponent<MenuElement>(world, slot);
        if (transform && element && hasComponent<PauseMenu>(world, slot)) {
            transform->position.y = element->tiledPosition.y - 1500.0f;
        } else if (transform && element && !menuWorld && !hasComponent<HUD>(world, slot)) {
            // A world started again (a chapter's loading screen between two
            // levels) keeps where its last slide out took its elements; none
            // slides them in, so they are put back.
            transform->position.y = element->tiledPosition.y;
            element->enabled = true;
        }
    }
}

void MenuMoveSystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "MenuMoveSystem";
}

} // namespace pimoandgrak
