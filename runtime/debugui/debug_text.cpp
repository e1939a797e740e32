/*
 * Formats debug text into a stack buffer and hands the result to ImGui unformatted, so a percent
 * sign in the finished text is not read as a format again.
 */
#include "debugui/debug_text.h"

#include <cstdarg>
#include <cstring>

#include "yl_runtime/yl_str.h"

namespace yorla {

void imgui_textf(const char* format, ...) {
    char text[k_debugTextMax];
    va_list args;
    va_start(args, format);
    ylStr_formatSTBVarArgs(text, sizeof(text), format, args);
    va_end(args);
    ImGui::TextUnformatted(text);
}

void imgui_textColouredf(const ImVec4& colour, const char* format, ...) {
    char text[k_debugTextMax];
    va_list args;
    va_start(args, format);
    ylStr_formatSTBVarArgs(text, sizeof(text), format, args);
    va_end(args);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// The later of the two slash kinds wins: "a/b\c.cpp" gives "c.cpp". Without slashes "pak:x" gives
// "x", but "a::b" stays whole. The result points into the given path.
const char* imgui_fileNameOf(const char* path) {
    const char* slash = strrchr(path, '/');
    const char* backslash = strrchr(path, '\\');
    const char* last = slash > backslash ? slash : backslash;
    if (last) {
        return last + 1;
    }
    const char* colon = strchr(path, ':');
    return colon && !strchr(colon + 1, ':') ? colon + 1 : path;
}

void imgui_separatorText(const char* text) {
    ImGui::Separator();
    ImGui::TextUnformatted(text);
}

} // namespace yorla
