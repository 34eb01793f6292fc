// TForm1: the main window, in plain Win32. Its handlers hand the four field
// texts to the core's window flow and show what it wrote back.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "application.h"
#include "pictures.h"
#include "top_window.h"
#include "win_host.h"
#include "window/window_flow.h"

namespace sliverton {
class FileServices;
}

class TForm1 : public sliverton::win::TopWindow,
               private sliverton::WindowView,
               private sliverton::win::MessageFilter {
public:
    static constexpr const wchar_t* kClassName = L"SlivertonMainWindow";
    static constexpr const wchar_t* kOpenDialogTitle =
        L"select the file of which to exctract a certain portion..";

    // Creates the window, hidden, and runs FormCreate; an error it raises is
    // shown in the application error box before the window appears.
    TForm1(sliverton::FileServices& files, sliverton::win::UrlOpener& urls);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    void Show(int how);
    // Whether closing the window ends the message loop (tests make windows
    // one after another in one loop).
    void QuitOnClose(bool quit) { quitOnClose_ = quit; }
    HWND Control(int id) const { return ::GetDlgItem(hwnd_, id); }
    sliverton::win::Win32Host& Host() { return host_; }
    const sliverton::CopyState& State() const { return flow_.State(); }

private:
    static LRESULT CALLBACK FieldProc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR self);
    LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    LRESULT HandleField(HWND field, UINT msg, WPARAM wp, LPARAM lp);
    bool PreTranslate(MSG& msg) override;
    // The message groups of OnMessage, HandleField and PreTranslate.
    void TakeFocusBack(HWND field);
    void KeepFocusAcrossActivation(UINT msg, WPARAM wp);
    void Close();
    void RefuseDeparture(HWND field);
    bool HandleKey(const MSG& msg);

    void MakeControls();
    void Paint();
    void Command(int id, int code);

    // The window flow's view of the fields.
    sliverton::CopyFields ReadFields() override;
    void WriteFields(const sliverton::CopyFields& shown, const sliverton::CopyFields& now) override;
    void FocusDestination() override;
    void CloseLater() override;

    void FormCreate();
    void edSrcFileExit();
    void sbtFileSelectClick();
    void sbtOKClick();
    void sbtCancelClick();
    void sbtAboutClick();
    void adImgGlimClick();
    void adImgTarnClick();
    void Timer1Timer();
    void DropFiles(HDROP drop);
    bool IsField(HWND w) const;
    bool IsPositionField(HWND w) const;
    void ShowFirstPosition(HWND field);
    void OpenMakerPage(const char* page);

    sliverton::FileServices& files_;
    sliverton::win::UrlOpener& urls_;
    sliverton::win::Win32Host host_;
    sliverton::WindowFlow flow_;
    sliverton::win::FilterScope filter_;
    HWND hints_ = nullptr;
    HWND focusBeforeDeactivation_ = nullptr;
    HFONT font_ = nullptr;
    HFONT titleFont_ = nullptr;
    HFONT usageFont_ = nullptr;
    sliverton::win::Picture glyphOk_, glyphCancel_, glyphOpen_, glyphAbout_, bannerGlim_, bannerTarn_;
    bool takingFocusBack_ = false;
    bool quitOnClose_ = true;
};
