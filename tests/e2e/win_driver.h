#pragma once

#include <windows.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace wardix::test {

// Clicks and types into a real window the way a person would: through the
// system's input queue, so the program gets what a mouse and keyboard send.
class WinDriver {
public:
    // Keys go to the window in front. Under Wine it comes forward once the X
    // server has acted, so this waits for it.
    static bool activate(HWND window)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (GetForegroundWindow() != window) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            SetForegroundWindow(window);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // x, y in the window's client coordinates.
    static void click(HWND window, int x, int y)
    {
        POINT at{x, y};
        ClientToScreen(window, &at);
        SetCursorPos(at.x, at.y);
        INPUT buttons[2]{};
        buttons[0].type = buttons[1].type = INPUT_MOUSE;
        buttons[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        buttons[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(2, buttons, sizeof(INPUT));
        settle();
    }

    // Presses the keys in order and lets them go in reverse: {VK_CONTROL, 'A'}.
    static void chord(std::initializer_list<WORD> keys)
    {
        std::vector<INPUT> inputs;
        for (WORD key : keys)
            inputs.push_back(keyInput(key, 0));
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
            inputs.push_back(keyInput(*key, KEYEVENTF_KEYUP));
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        settle();
    }

    // Any text, as if typed: each UTF-16 unit as a character of its own.
    static void type(const std::wstring &text)
    {
        std::vector<INPUT> inputs;
        for (wchar_t unit : text) {
            for (DWORD flags : {DWORD(KEYEVENTF_UNICODE), DWORD(KEYEVENTF_UNICODE | KEYEVENTF_KEYUP)}) {
                INPUT input{};
                input.type = INPUT_KEYBOARD;
                input.ki.wScan = unit;
                input.ki.dwFlags = flags;
                inputs.push_back(input);
            }
        }
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        settle();
    }

private:
    static INPUT keyInput(WORD key, DWORD flags)
    {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = flags;
        return input;
    }

    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }
};

}  // namespace wardix::test
