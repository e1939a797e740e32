// ImGui frames without a device: a context with the debug UI's hooks, the
// default font, an 800 x 600 display and a mouse and keyboard the test moves;
// each frame is checked for ImGui errors (unbalanced Begin/End, pushes).
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "debugui/imgui_context.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_str.h"

namespace debuguitest {

inline void collectImGuiError(void* user, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    ylStr_formatVarArgs(text, sizeof(text), format, args);
    va_end(args);
    static_cast<std::vector<std::string>*>(user)->push_back(text);
}

// Ends what the frame left open and fails the test for each error ImGui's
// recovery reports (unbalanced Begin/End, pushes, popups).
inline void expectNoImGuiErrors() {
    std::vector<std::string> errors;
    ImGui::ErrorCheckEndFrameRecover(collectImGuiError, &errors);
    for (const std::string& error : errors) {
        ADD_FAILURE() << "ImGui error: " << error;
    }
}

class ImGuiFrameTest : public testing::Test {
protected:
    static constexpr int k_keyA = 'A';
    static constexpr int k_keyEnter = 13;

    void SetUp() override {
        yorla::ylImGui_allocator = ylMemory_defaultAllocator();
        ImGui::SetAllocatorFunctions(yorla::ylImGui_alloc, yorla::ylImGui_free, nullptr);
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        io.KeyMap[ImGuiKey_A] = k_keyA;
        io.KeyMap[ImGuiKey_Enter] = k_keyEnter;
        unsigned char* pixels;
        int width, height;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
        io.MousePos = ImVec2(-1000, -1000);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // One frame around `body`; ImGui's error recovery must find nothing.
    void frame(const std::function<void()>& body) {
        ImGui::NewFrame();
        body();
        expectNoImGuiErrors();
        ImGui::Render();
    }
    // The text `body` draws into the test window, as ImGui's log captures it
    // (which also opens tree nodes two levels deep). Logging ends with the
    // window, so windows of their own stay out. A frame first, so that the
    // new window has its place.
    std::string windowText(const std::function<void()>& body) {
        std::string text;
        frame(inWindow(body));
        frame(inWindow([&] {
            ImGui::LogToBuffer();
            body();
            text = GImGui->LogBuffer.c_str();
        }));
        return text;
    }
    // Moves the mouse over the rectangle in steps of 3 until the item is
    // hovered; false when it never is.
    bool hoverItem(ImGuiID id, ImVec2 from, ImVec2 to, const std::function<void()>& body, ImVec2* at) {
        for (float y = from.y; y <= to.y; y += 3) {
            for (float x = from.x; x <= to.x; x += 3) {
                ImGui::GetIO().MousePos = ImVec2(x, y);
                frame(body);
                frame(body);
                if (GImGui->HoveredIdPreviousFrame == id) {
                    *at = ImVec2(x, y);
                    return true;
                }
            }
        }
        return false;
    }
    // Frames until a click lands: the press, then the release.
    void click(ImVec2 at, const std::function<void()>& body, int button = 0) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame(body);
        io.MouseDown[button] = true;
        frame(body);
        io.MouseDown[button] = false;
        frame(body);
    }
    // Ctrl+A, then the characters, in one frame.
    void replaceText(const char* text, const std::function<void()>& body) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = true;
        io.KeysDown[k_keyA] = true;
        frame(body);
        io.KeysDown[k_keyA] = false;
        io.KeyCtrl = false;
        io.AddInputCharactersUTF8(text);
        frame(body);
    }
    // A plain window at the origin holding `body`.
    static std::function<void()> inWindow(const std::function<void()>& body, ImVec2 size = ImVec2(600, 400)) {
        return [body, size] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(size);
            ImGui::Begin("Test", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
            body();
            ImGui::End();
        };
    }
};

} // namespace debuguitest
