// What both windows are as Win32 windows: a class registered once, a window
// that belongs to one C++ object and hands it every message, placed with its
// client area of a given size in the middle of the screen.
#pragma once

#include <windows.h>

namespace sliverton::win {

class TopWindow {
public:
    virtual ~TopWindow();
    TopWindow() = default;
    TopWindow(const TopWindow&) = delete;
    TopWindow& operator=(const TopWindow&) = delete;

    HWND Handle() const { return hwnd_; }

protected:
    struct Look {
        const wchar_t* className;
        const wchar_t* caption;
        DWORD style;
        DWORD exStyle;
        int width;  // of the client area
        int height;
        int iconId;  // 0: none
    };
    void MakeWindow(const Look& look, HWND owner);
    virtual LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp) = 0;

    HWND hwnd_ = nullptr;

private:
    static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
};

}  // namespace sliverton::win
