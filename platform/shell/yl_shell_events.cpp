// SDL's events translated into shell events: keys, text, mouse, fingers, the window, drops and paste.
#include "shell/yl_shell_internal.h"
#include "shell/yl_shell_keys.h"

#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/extensions/XInput2.h>
#endif

#include <cstring>

namespace shell_internal {

// Decodes one UTF-8 sequence; returns its length, 0 at the end, and skips
// malformed bytes one at a time.
size_t decodeUtf8(const unsigned char* text, uint32_t* codePoint) {
    const unsigned char lead = text[0];
    if (lead == 0) {
        return 0;
    }
    size_t length = 0;
    uint32_t value = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        *codePoint = 0;
        return 1;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) {
            *codePoint = 0;
            return i;
        }
        value = (value << 6) | (text[i] & 0x3F);
    }
    const bool valid = value >= minimum && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    *codePoint = valid ? value : 0;
    return length;
}

void deliverPaste(ShellState* st) {
    if (!SDL_HasClipboardText()) {
        return;
    }
    char* text = SDL_GetClipboardText();
    if (text == nullptr) {
        return;
    }
    st->clipboard.size = 0;
    const bool stored = text[0] != '\0' && blockAppend(st, &st->clipboard, text, std::strlen(text) + 1);
    SDL_free(text);
    if (stored) {
        deliverType(st, YlShellEventType::clipboardPasted);
    }
}

void deliverMouse(ShellState* st, YlShellEventType type, uint8_t sdlButton) {
    YlShellMouseButton button = YlShellMouseButton::none;
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            button = YlShellMouseButton::left;
            break;
        case SDL_BUTTON_RIGHT:
            button = YlShellMouseButton::right;
            break;
        case SDL_BUTTON_MIDDLE:
            button = YlShellMouseButton::middle;
            break;
        default:
            return; // only three buttons are part of the event contract
    }
    YlShellEvent event = makeEvent(st, type);
    event.mouseButton = button;
    deliver(st, &event);
}

void translateWindowEvent(ShellState* st, const SDL_WindowEvent& window) {
    switch (window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            platformQuit(st);
            break;
        case SDL_WINDOWEVENT_ENTER:
            deliverType(st, YlShellEventType::mouseEnter);
            break;
        case SDL_WINDOWEVENT_LEAVE:
            deliverType(st, YlShellEventType::mouseLeave);
            break;
        // A window unmapped by another client cannot be seen either.
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            if (!st->iconified) {
                st->iconified = true;
                cancelTouches(st);
                deliverType(st, YlShellEventType::iconified);
            }
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
            if (st->iconified) {
                st->iconified = false;
                deliverType(st, YlShellEventType::restored);
            }
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            deliverType(st, YlShellEventType::focused);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            cancelTouches(st);
            deliverType(st, YlShellEventType::unfocused);
            break;
        default:
            break; // size changes are picked up at the next refresh
    }
}

#if defined(SDL_VIDEO_DRIVER_X11)
// The server's time of a raw input event, for the SDL event made of it next.
void noteInputTime(ShellState* st, const XEvent& raw) {
    Time time = 0;
    switch (raw.type) {
        case KeyPress:
        case KeyRelease:
            time = raw.xkey.time;
            break;
        case ButtonPress:
        case ButtonRelease:
            time = raw.xbutton.time;
            break;
        case MotionNotify:
            time = raw.xmotion.time;
            break;
        case EnterNotify:
        case LeaveNotify:
            time = raw.xcrossing.time;
            break;
        default:
            return;
    }
    // An event another client sent carries whatever time that client wrote.
    if (!raw.xany.send_event) {
        st->rawInput = RawInput{raw.type, ylShellServerClock_toShell(&st->serverClock, static_cast<uint32_t>(time),
                                                                     ylShell_clockNanos())};
    }
}
#endif

// The server's own events, in SDL's order: each input event's time, and,
// where releases are watched, a raw release of a key with no key-up from SDL
// before the server's next event is a release SDL dropped, and the key's
// next raw press is a new press, whatever came between them.
void noteRawEvent(ShellState* st, const SDL_SysWMmsg* message) {
    DroppedRelease& dropped = st->droppedRelease;
    st->rawInput = RawInput{};
#if defined(SDL_VIDEO_DRIVER_X11)
    if (message && message->subsystem == SDL_SYSWM_X11) {
        const XEvent& raw = message->msg.x11.event;
        noteInputTime(st, raw);
        if (!dropped.watched) {
            return;
        }
        if (dropped.rawReleased != 0) {
            dropped.unreported.set(dropped.rawReleased);
        }
        const bool key = raw.type == KeyPress || raw.type == KeyRelease;
        const uint32_t keycode = key && raw.xkey.keycode < dropped.unreported.size() ? raw.xkey.keycode : 0;
        dropped.pressFollowed = raw.type == KeyPress && keycode != 0 && dropped.unreported.test(keycode);
        if (raw.type == KeyPress && keycode != 0) {
            dropped.unreported.reset(keycode);
        }
        dropped.rawReleased = raw.type == KeyRelease ? keycode : 0;
        return;
    }
#else
    (void)message;
#endif
    dropped = DroppedRelease{dropped.watched, 0, {}, false};
}

#if defined(SDL_VIDEO_DRIVER_X11)
// A touch of the input extension, which SDL makes finger events of.
bool isTouch(const ShellState* st, const XEvent& raw) {
    const XGenericEventCookie& cookie = raw.xcookie;
    return st->inputExtension != 0 && cookie.type == GenericEvent && cookie.extension == st->inputExtension &&
           (cookie.evtype == XI_TouchBegin || cookie.evtype == XI_TouchUpdate ||
            cookie.evtype == XI_TouchEnd);
}

const XEvent* rawEventOf(const SDL_Event& e) {
    if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    return &e.syswm.msg->msg.x11.event;
}

// SDL's events as it queues them. A touch's details (its time among them)
// are there only while SDL passes the server's event on, after the finger
// events it made of it.
int SDLCALL notePushed(void* userData, SDL_Event* e) {
    ShellState* st = static_cast<ShellState*>(userData);
    const XEvent* raw = rawEventOf(*e);
    if (!raw || !isTouch(st, *raw) || raw->xcookie.data == nullptr) {
        return 0;
    }
    const XIDeviceEvent& touch = *static_cast<const XIDeviceEvent*>(raw->xcookie.data);
    // An event another client sent carries whatever time that client wrote.
    if (!touch.send_event) {
        const int64_t time = ylShellServerClock_toShell(&st->serverClock, static_cast<uint32_t>(touch.time),
                                                        ylShell_clockNanos());
        ylShellTouchTimes_note(&st->touchTimes,
                               YlShellTouchTime{raw->xcookie.cookie, touch.sourceid, touch.detail, time});
    }
    return 0;
}

// The server's time of the touch SDL made a finger event of: SDL queues the
// server's event right after the finger events it made of it, so it is the
// first of the server's events still queued.
bool fingerTime(const ShellState* st, const SDL_TouchFingerEvent& finger, int64_t* time) {
    SDL_Event next;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_SYSWMEVENT, SDL_SYSWMEVENT) != 1) {
        return false;
    }
    const XEvent* raw = rawEventOf(next);
    return raw && isTouch(st, *raw) &&
           ylShellTouchTimes_find(&st->touchTimes, raw->xcookie.cookie, finger.touchId, finger.fingerId,
                                  time);
}
#endif

void watchTouchTimes(ShellState* st) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_AddEventWatch(notePushed, st);
    st->touchTimesWatched = true;
#else
    (void)st;
#endif
}

void unwatchTouchTimes(ShellState* st) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (st->touchTimesWatched) {
        SDL_DelEventWatch(notePushed, st);
        st->touchTimesWatched = false;
    }
#else
    (void)st;
#endif
}

// When the player made the event SDL reports: the server's time of the raw
// input event SDL made it of, else now (SDL's own stamp is when it read the
// event, as late as the frame).
int64_t timeOf(ShellState* st, const SDL_Event& e) {
#if defined(SDL_VIDEO_DRIVER_X11)
    int64_t time = 0;
    if ((e.type == SDL_FINGERDOWN || e.type == SDL_FINGERMOTION || e.type == SDL_FINGERUP) &&
        fingerTime(st, e.tfinger, &time)) {
        return time;
    }
    const int raw = st->rawInput.type;
    bool madeOf = false;
    switch (e.type) {
        case SDL_KEYDOWN:
            madeOf = raw == KeyPress;
            break;
        case SDL_KEYUP:
            madeOf = raw == KeyRelease;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEWHEEL:
            madeOf = raw == ButtonPress;
            break;
        case SDL_MOUSEBUTTONUP:
            madeOf = raw == ButtonRelease;
            break;
        case SDL_MOUSEMOTION:
            madeOf = raw == MotionNotify || raw == EnterNotify || raw == LeaveNotify;
            break;
        default:
            break;
    }
    if (madeOf) {
        st->rawInput.type = 0;
        return st->rawInput.time;
    }
#else
    (void)st;
    (void)e;
#endif
    return ylShell_clockNanos();
}

void translateEvent(ShellState* st, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
        case SDL_APP_TERMINATING:
            platformQuit(st);
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            cancelTouches(st);
            deliverType(st, YlShellEventType::suspended);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            deliverType(st, YlShellEventType::resumed);
            break;
        case SDL_WINDOWEVENT:
            translateWindowEvent(st, e.window);
            break;
        case SDL_SYSWMEVENT:
            noteRawEvent(st, e.syswm.msg);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // A press after a release SDL dropped: the release first, then the press.
            const bool releaseDropped =
                e.type == SDL_KEYDOWN && e.key.repeat && st->droppedRelease.pressFollowed;
            // SDL reported the release just taken, or took the press.
            st->droppedRelease.rawReleased = 0;
            st->droppedRelease.pressFollowed = false;
            // Held keys do not repeat presses: a repeated press would toggle bound actions.
            if (e.key.repeat && !releaseDropped) {
                break;
            }
            const uint32_t code = ylShellKeys_fromSdlKey(e.key.keysym.sym, e.key.keysym.scancode);
            if (code != 0 && releaseDropped) {
                YlShellEvent event = makeEvent(st, YlShellEventType::keyUp);
                event.keyCode = code;
                deliver(st, &event);
            }
            if (code != 0) {
                YlShellEvent event = makeEvent(st, e.type == SDL_KEYDOWN ? YlShellEventType::keyDown
                                                                         : YlShellEventType::keyUp);
                event.keyCode = code;
                deliver(st, &event);
            }
            if (e.type == SDL_KEYDOWN) {
                const SDL_Keycode sym = e.key.keysym.sym;
                const Uint16 mod = e.key.keysym.mod;
                if ((sym == SDLK_v && (mod & KMOD_CTRL)) || (sym == SDLK_INSERT && (mod & KMOD_SHIFT)) ||
                    sym == SDLK_PASTE) {
                    deliverPaste(st);
                }
            }
            break;
        }
        case SDL_TEXTINPUT: {
            const unsigned char* text = reinterpret_cast<const unsigned char*>(e.text.text);
            uint32_t codePoint = 0;
            size_t length = 0;
            while ((length = decodeUtf8(text, &codePoint)) != 0) {
                text += length;
                if (codePoint != 0) {
                    YlShellEvent event = makeEvent(st, YlShellEventType::character);
                    event.charCode = codePoint;
                    deliver(st, &event);
                }
            }
            break;
        }
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) {
                break;
            }
            st->mouseX = e.motion.x * st->pixelsPerPoint;
            st->mouseY = e.motion.y * st->pixelsPerPoint;
            deliverType(st, YlShellEventType::mouseMove);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID) {
                break;
            }
            st->mouseX = e.button.x * st->pixelsPerPoint;
            st->mouseY = e.button.y * st->pixelsPerPoint;
            deliverMouse(
                st, e.type == SDL_MOUSEBUTTONDOWN ? YlShellEventType::mouseDown : YlShellEventType::mouseUp,
                e.button.button);
            break;
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID) {
                break;
            }
            const float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            YlShellEvent event = makeEvent(st, YlShellEventType::mouseScroll);
            event.scrollX = sign * e.wheel.preciseX;
            event.scrollY = sign * e.wheel.preciseY;
            deliver(st, &event);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Touchpads report positions on the pad, not in the window.
            const SDL_TouchDeviceType device = SDL_GetTouchDeviceType(e.tfinger.touchId);
            if (device == SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE ||
                device == SDL_TOUCH_DEVICE_INDIRECT_RELATIVE) {
                break;
            }
            const YlShellFingerAction action = e.type == SDL_FINGERDOWN ? YlShellFingerAction::down
                                               : e.type == SDL_FINGERUP ? YlShellFingerAction::up
                                                                        : YlShellFingerAction::move;
            applyFinger(st, action, e.tfinger.touchId, e.tfinger.fingerId, e.tfinger.x * st->fbWidth,
                        e.tfinger.y * st->fbHeight);
            break;
        }
        case SDL_DROPBEGIN:
            st->drops.size = 0;
            st->dropCount = 0;
            st->dropOpen = true;
            break;
        case SDL_DROPFILE:
            if (!st->dropOpen) {
                // A drop without a begin notice starts a new list.
                st->drops.size = 0;
                st->dropCount = 0;
                st->dropOpen = true;
            }
            if (e.drop.file && blockAppend(st, &st->drops, e.drop.file, std::strlen(e.drop.file) + 1)) {
                ++st->dropCount;
            }
            SDL_free(e.drop.file);
            break;
        case SDL_DROPTEXT:
            SDL_free(e.drop.file);
            break;
        case SDL_DROPCOMPLETE:
            st->dropOpen = false;
            if (st->dropCount > 0) {
                deliverType(st, YlShellEventType::filesDropped);
            }
            break;
        default:
            break;
    }
}

void translate(ShellState* st, const SDL_Event& e) {
    st->eventTime = e.type == SDL_SYSWMEVENT ? 0 : timeOf(st, e);
    translateEvent(st, e);
    st->eventTime = 0;
}

} // namespace shell_internal
