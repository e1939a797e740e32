// The headless run: its script of steps checked, its drawable's size, and the steps played at each refresh.
#include "shell/yl_shell_internal.h"

namespace shell_internal {

// Checks the whole script before any step is played and reports the first bad step by its
// zero-based index. A count of 0 passes even with a null script. Neither beforeFrame nor the
// coordinates are checked here.
bool validateScript(const YlShellDesc& desc) {
    const YlShellHeadlessDesc& headless = desc.headless;
    if (headless.scriptCount > 0 && headless.script == nullptr) {
        failWith(desc, "The headless script has %zu steps but no storage", headless.scriptCount);
        return false;
    }
    for (size_t i = 0; i < headless.scriptCount; ++i) {
        const YlShellScriptStep& step = headless.script[i];
        switch (step.type) {
            case YlShellScriptStepType::event: {
                const YlShellEvent& event = step.event;
                // Both ends are exclusive: invalid and count are markers around the real event
                // types.
                const bool typeValid =
                    event.type > YlShellEventType::invalid && event.type < YlShellEventType::count;
                const bool buttonValid = event.mouseButton >= YlShellMouseButton::none &&
                                         event.mouseButton <= YlShellMouseButton::middle;
                // Only a press or a release has to name a button; other events may leave it at
                // none.
                const bool buttonNeeded =
                    event.type == YlShellEventType::mouseDown || event.type == YlShellEventType::mouseUp;
                if (!typeValid || !buttonValid ||
                    (buttonNeeded && event.mouseButton == YlShellMouseButton::none) || event.numTouches < 0 ||
                    event.numTouches > k_shellMaxTouchPoints) {
                    failWith(desc, "Headless script step %zu holds an invalid event", i);
                    return false;
                }
                break;
            }
            case YlShellScriptStepType::finger:
                if (step.finger > YlShellFingerAction::cancel) {
                    failWith(desc, "Headless script step %zu holds an invalid finger action", i);
                    return false;
                }
                break;
            // Every size passes, since runScript puts width and height through atLeastOne.
            case YlShellScriptStepType::resize:
                break;
            default:
                failWith(desc, "Headless script step %zu has an invalid type", i);
                return false;
        }
    }
    return true;
}

// Window bounds are in points, so a 1280x720 framebuffer at scale 2 gives 640x360. They go stale
// when fbWidth, fbHeight or the scale changes, until this is called again. Bounds given in the
// description are left alone.
void deriveHeadlessBounds(ShellState* st) {
    if (st->derivedWindowBounds) {
        st->screen.windowBounds =
            YlShellRect{0.0f, 0.0f, st->fbWidth / st->screen.scale, st->fbHeight / st->screen.scale};
    }
}

bool startHeadless(ShellState* st) {
    const YlShellDesc& desc = st->desc;
    const YlShellHeadlessDesc& headless = desc.headless;
    // A framebuffer size of 0 falls back to the window size of the description.
    st->fbWidth = atLeastOne(headless.framebufferWidth ? headless.framebufferWidth : desc.width);
    st->fbHeight = atLeastOne(headless.framebufferHeight ? headless.framebufferHeight : desc.height);
    // Starting equal to the current size, the pending size changes nothing until a resize step is
    // played.
    st->pendingWidth = st->fbWidth;
    st->pendingHeight = st->fbHeight;
    st->screen.scale = headless.scale > 0.0f ? headless.scale : 1.0f;
    st->screen.nativeWidth = headless.screenWidth > 0 ? headless.screenWidth : st->fbWidth;
    st->screen.nativeHeight = headless.screenHeight > 0 ? headless.screenHeight : st->fbHeight;
    st->screen.safeAreaInsets = headless.safeAreaInsets;
    // Given bounds count only when both sides are positive; with one side missing, both are
    // derived. The framebuffer size and scale must be set by now, as the derivation divides one by
    // the other.
    st->derivedWindowBounds = !(headless.windowBounds.width > 0.0f && headless.windowBounds.height > 0.0f);
    if (st->derivedWindowBounds) {
        deriveHeadlessBounds(st);
    } else {
        st->screen.windowBounds = headless.windowBounds;
    }
    // Without highDpi only dpiScale drops to 1; pixelsPerPoint keeps the screen's scale.
    st->dpiScale = desc.highDpi ? st->screen.scale : 1.0f;
    st->pixelsPerPoint = st->screen.scale;
    s_root.window = nullptr;

    // A provider without createHeadless is no error: the run starts with graphicsActive left
    // unset.
    const YlShellGraphicsProvider* graphics = desc.graphics;
    if (graphics && graphics->createHeadless) {
        YlShellGraphicsConfig config = graphicsConfig(st);
        YlShellGraphicsResult result{};
        if (!graphics->createHeadless(graphics->userData, &config, &result)) {
            // Ends the provider's text within its array, however much of it was filled, before it
            // is printed as a string.
            result.error[sizeof(result.error) - 1] = '\0';
            failWith(desc, "Couldn't create the headless graphics context: %s",
                     result.error[0] ? result.error : "unknown error");
            return false;
        }
        st->graphicsActive = true;
    }
    return true;
}

// Plays the steps due at the current frameIndex, in script order: resizes when resizeSteps is
// true, all others when false. Nothing marks a step as played, so a second call with the same
// frame and flag plays it again.
void runScript(ShellState* st, bool resizeSteps) {
    const YlShellHeadlessDesc& headless = st->desc.headless;
    // The quit flag is read before each step, so a quit raised while one is delivered drops the
    // rest.
    for (size_t i = 0; i < headless.scriptCount && !s_quitRequested; ++i) {
        const YlShellScriptStep& step = headless.script[i];
        // An exact match: the script need not be sorted, but a step whose frame has passed is not
        // caught up.
        if (step.beforeFrame != st->frameIndex) {
            continue;
        }
        if (resizeSteps != (step.type == YlShellScriptStepType::resize)) {
            continue;
        }
        switch (step.type) {
            case YlShellScriptStepType::resize:
                // Only the pending size is set, so of two resizes for one frame the later wins.
                st->pendingWidth = atLeastOne(step.width);
                st->pendingHeight = atLeastOne(step.height);
                break;
            case YlShellScriptStepType::event: {
                // A copy, because deliver takes a mutable event and the script is const.
                YlShellEvent event = step.event;
                if (event.type == YlShellEventType::mouseMove || event.type == YlShellEventType::mouseDown ||
                    event.type == YlShellEventType::mouseUp || event.type == YlShellEventType::mouseScroll) {
                    // Stored as written, without the pixelsPerPoint factor translateEvent applies
                    // to SDL's positions.
                    st->mouseX = event.mouseX;
                    st->mouseY = event.mouseY;
                }
                deliver(st, &event);
                break;
            }
            case YlShellScriptStepType::finger:
                // Scripted fingers share touch id 0, so fingerId alone tells them apart; x and y
                // are not scaled by the framebuffer size as SDL's are.
                applyFinger(st, step.finger, 0, step.fingerId, step.x, step.y);
                break;
        }
    }
}

} // namespace shell_internal
