// Test doubles for the debug UI: a window that records its cursor calls, a
// display over the recording device with that window, and an ImGui context
// started over the renderer alone.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "debugui/imgui_context.h"
#include "debugui/imgui_render.h"
#include "render_support/recording_device.h"
#include "yl_graphics/display.h"
#include "yl_graphics/display_window.h"
#include "yl_runtime/yl_memory.h"

namespace debuguitest {

// Tests keep ImGui's window settings in memory, not in a file in the working directory.
inline void noSettingsFile() {
    ImGui::GetIO().IniFilename = nullptr;
}

// Cursors are the addresses of its own slots; kinds listed in `missingKinds`
// give none.
class FakeWindow : public yorla::DisplayWindow {
public:
    bool setState(yorla::WindowState) override { return true; }
    yorla::WindowState state() const override { return yorla::WindowState(0); }
    void setTitle(const char*) override {}
    void setIcon(const yorla::RGBABitmap&) override {}
    yorla::OpaqueMouseCursor* createCursor(const yorla::RGBABitmap&, int, int) override { return nullptr; }
    yorla::OpaqueMouseCursor* createSystemCursor(yorla::SystemMouseCursor kind) override {
        calls.push_back("createSystemCursor " + std::to_string(int(kind)));
        for (int missing : missingKinds) {
            if (missing == int(kind)) {
                return nullptr;
            }
        }
        return cursor(int(kind));
    }
    void destroyCursor(yorla::OpaqueMouseCursor* c) override { calls.push_back("destroyCursor " + name(c)); }
    yorla::OpaqueMouseCursor* setCursor(yorla::OpaqueMouseCursor* c) override {
        calls.push_back("setCursor " + name(c));
        yorla::OpaqueMouseCursor* previous = current;
        current = c;
        return previous;
    }
    void setCursorPosition(int, int) override {}
    void setCursorVisible(bool visible) override {
        calls.push_back(std::string("setCursorVisible ") + (visible ? "1" : "0"));
    }
    void swapBuffers(yorla::VSync) override {}
    void processEvents(yorla::EventQueue&) override {}
    void* handle() const override { return const_cast<char*>(&nativeWindow); }

    // Kind k's cursor; kind 9 stands for the application's own.
    yorla::OpaqueMouseCursor* cursor(int kind) {
        return reinterpret_cast<yorla::OpaqueMouseCursor*>(&slots[kind]);
    }
    std::string name(yorla::OpaqueMouseCursor* c) const {
        for (int k = 0; k < 10; ++k) {
            if (reinterpret_cast<const char*>(c) == &slots[k]) {
                return k == 9 ? "app" : std::to_string(k);
            }
        }
        return c ? "?" : "null";
    }

    std::vector<std::string> calls;
    std::vector<int> missingKinds;
    yorla::OpaqueMouseCursor* current = nullptr;
    char nativeWindow = 0;

private:
    char slots[10] = {};
};

class TestDisplay : public yorla::Display {
public:
    TestDisplay(yorla::GraphicsPlumbing* device, yorla::DisplayWindow* w)
        : Display(device, yorla::GraphicsPlumbingType::Null) {
        window = w;
    }
    ~TestDisplay() override { window = nullptr; }
    void implOpen(yorla::DisplayMode&, const yorla::WindowFlags&) override {}
    void queryModes(yorla::DynArray<yorla::DisplayMode>&) const override {}
};

// An ImGui context with the debug UI's hooks over the default allocator and
// the renderer on a recording device.
class RendererTest : public testing::Test {
protected:
    void startRenderer() {
        yorla::ylImGui_allocator = ylMemory_defaultAllocator();
        ImGui::SetAllocatorFunctions(yorla::ylImGui_alloc, yorla::ylImGui_free, nullptr);
        ImGui::CreateContext();
        noSettingsFile();
        yorla::imgui_initRender(&device);
    }
    void TearDown() override {
        if (ImGui::GetCurrentContext()) {
            yorla::imgui_shutRender();
            ImGui::DestroyContext();
        }
    }

    rendertest::RecordingDevice device;
};

} // namespace debuguitest
