// TfrmAbout: the About window, in plain Win32: built for one click, shown
// modally over the main window, destroyed when its OK button closes it.
#pragma once

#include <windows.h>

#include "application.h"
#include "pictures.h"
#include "top_window.h"

class TfrmAbout : public sliverton::win::TopWindow, private sliverton::win::MessageFilter {
public:
    static constexpr const wchar_t* kClassName = L"SlivertonAboutWindow";
    static constexpr const wchar_t* kCaption = L"Program information";

    // Opens the window over `owner`, which is disabled until it closes.
    static void ShowModal(HWND owner, sliverton::win::UrlOpener& urls);

private:
    TfrmAbout(HWND owner, sliverton::win::UrlOpener& urls);
    ~TfrmAbout() override;
    TfrmAbout(const TfrmAbout&) = delete;
    TfrmAbout& operator=(const TfrmAbout&) = delete;

    LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    bool PreTranslate(MSG& msg) override;
    void MakeControls();
    void RunModal();

    void lblURLClick();
    void lblMailClick();
    void imgBadgeClick();
    void sbtOKClick();

    HWND owner_;
    sliverton::win::UrlOpener& urls_;
    HFONT font_ = nullptr;
    HFONT titleFont_ = nullptr;
    HFONT linkFont_ = nullptr;
    sliverton::win::Picture glyphOk_, badge_, icon_;
    bool closed_ = false;
};
