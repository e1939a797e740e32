// Alerts over the run's window: message boxes shown while the run goes on.
#include "shell/yl_shell.h"

#include "shell/yl_shell_internal.h"

#include <SDL.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace shell_internal {

namespace {

constexpr int32_t k_maxAlertButtons = 3;

// SDL shows a box from a process of its own, which the thread showing it
// starts and then waits for: the box stays up while the run goes on.
struct AlertBox {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    SDL_Window* parent = nullptr;
    std::atomic<pid_t> showingThread{0};
    std::atomic<bool> closed{false};
    std::thread thread;
};

std::mutex s_alertBoxesMutex;
bool s_alertBoxesOpen = false; // between the window's start and the run's end
std::vector<std::unique_ptr<AlertBox>> s_alertBoxes;

void show(AlertBox* box) {
    box->showingThread = static_cast<pid_t>(syscall(SYS_gettid));
    const int count = static_cast<int>(box->buttons.size());
    std::vector<SDL_MessageBoxButtonData> buttons(box->buttons.size());
    for (int i = 0; i < count; ++i) {
        buttons[i].buttonid = i;
        buttons[i].text = box->buttons[i].c_str();
        buttons[i].flags = (i == 0 ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0) |
                           (i == count - 1 ? SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT : 0);
    }
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_WARNING | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = box->parent;
    data.title = box->title.c_str();
    data.message = box->message.c_str();
    data.numbuttons = count;
    data.buttons = buttons.data();
    int pressed = -1;
    SDL_ShowMessageBox(&data, &pressed);
    box->closed = true;
}

// Ends the box's process: its children are the ones of the thread that showed it.
void endBoxProcess(pid_t showingThread) {
    if (showingThread == 0) {
        return;
    }
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/task/%d/children", static_cast<int>(showingThread));
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return;
    }
    int child = 0;
    while (std::fscanf(file, "%d", &child) == 1) {
        // Not SIGTERM: the process is a copy of this one, whose handler only notes a quit.
        kill(child, SIGKILL);
    }
    std::fclose(file);
}

} // namespace

void openAlertBoxes() {
    std::lock_guard<std::mutex> lock(s_alertBoxesMutex);
    s_alertBoxesOpen = true;
}

void closeAlertBoxes(bool displayLost) {
    std::vector<std::unique_ptr<AlertBox>> boxes;
    {
        std::lock_guard<std::mutex> lock(s_alertBoxesMutex);
        s_alertBoxesOpen = false;
        boxes.swap(s_alertBoxes);
    }
    for (std::unique_ptr<AlertBox>& box : boxes) {
        // A box still on its way to the screen is ended when it gets there;
        // one that cannot be ended is left to the process's end.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!displayLost && !box->closed && std::chrono::steady_clock::now() < giveUp) {
            endBoxProcess(box->showingThread);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (box->closed) {
            box->thread.join();
        } else {
            // The thread still uses the box.
            box->thread.detach();
            (void)box.release();
        }
    }
}

} // namespace shell_internal

using namespace shell_internal;

bool ylShell_showAlertBox(const char* title, const char* message, const char* const* buttons, int32_t buttonCount) {
    if (buttons == nullptr || buttonCount < 1 || buttonCount > k_maxAlertButtons) {
        return false;
    }
    std::lock_guard<std::mutex> lock(s_alertBoxesMutex);
    ShellState* st = current();
    if (!s_alertBoxesOpen || st == nullptr || st->headless || st->window == nullptr) {
        return false;
    }
    // Boxes the player has closed are done with.
    for (auto it = s_alertBoxes.begin(); it != s_alertBoxes.end();) {
        if ((*it)->closed) {
            (*it)->thread.join();
            it = s_alertBoxes.erase(it);
        } else {
            ++it;
        }
    }
    auto box = std::make_unique<AlertBox>();
    box->title = title ? title : "";
    box->message = message ? message : "";
    for (int32_t i = 0; i < buttonCount; ++i) {
        box->buttons.emplace_back(buttons[i] ? buttons[i] : "");
    }
    box->parent = st->window;
    try {
        box->thread = std::thread(show, box.get());
    } catch (const std::system_error&) {
        return false;
    }
    s_alertBoxes.push_back(std::move(box));
    return true;
}
