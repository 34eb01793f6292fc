#include "unit2.h"

#include <commctrl.h>

#include <string>

#include "controls.h"
#include "resource.h"
#include "version.h"
#include "window/about_texts.h"

using namespace sliverton::win;

namespace {

constexpr COLORREF kGreen = RGB(0, 128, 0);
constexpr COLORREF kNavy = RGB(0, 0, 128);
// Written as left plus width: 8 + 333 ends at 341, which leaves the same 8 pixels at the right of
// the 349-pixel client area.
constexpr RECT kBevel1{8, 8, 8 + 333, 8 + 129};
// A bevel that is a top line only: a separator.
constexpr RECT kBevel3{16, 85, 16 + 316, 85 + 4};

}  // namespace

void TfrmAbout::ShowModal(HWND owner, UrlOpener& urls) {
    // Built for this click alone; nothing carries over to the next one.
    TfrmAbout frmAbout(owner, urls);
    // By the time this returns the window is gone, and the object's destructor has only fonts and
    // pictures left to free.
    frmAbout.RunModal();
}

// The order counts: pictures and fonts are loaded before MakeControls, which sizes the badge from
// its picture and gives each control a font, and the window must exist to be their parent.
TfrmAbout::TfrmAbout(HWND owner, UrlOpener& urls)
    : owner_(owner), urls_(urls), glyphOk_(IDP_GLYPH_OK), badge_(IDP_BADGE), icon_(IDP_ICON_32) {
    font_ = MakeFont(L"Tahoma", 11);
    titleFont_ = MakeFont(L"Arial", 21, true, true);
    linkFont_ = MakeFont(L"Tahoma", 11, false, false, true);
    // A caption and nothing else: no system menu, no close, minimise or maximise box.
    MakeWindow(
        {kClassName, kCaption, WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN, WS_EX_DLGMODALFRAME, 349, 171, 0},
        owner);
    MakeControls();
}

TfrmAbout::~TfrmAbout() {
    // The window goes first, since its controls still use the fonts and hold pointers to the
    // pictures. After RunModal hwnd_ is already null; this covers an object whose window is still
    // there. The pictures, being members, are destroyed after this body.
    if (hwnd_) ::DestroyWindow(hwnd_);
    for (HFONT f : {font_, titleFont_, linkFont_})
        if (f) ::DeleteObject(f);
}

void TfrmAbout::MakeControls() {
    constexpr DWORD kText = WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    constexpr DWORD kButton = WS_VISIBLE;
    sliverton::win::MakeControls(
        hwnd_, font_,
        {
            {IDC_ABOUT_LABEL1,
             WC_STATICW,
             L"Sliverton",
             WS_VISIBLE | SS_LEFT,
             {56, 16, 109, 24},
             0,
             titleFont_},
            {IDC_ABOUT_LBLV,
             WC_STATICW,
             L"Version " + std::to_wstring(SLIVERTON_VERSION_MAJOR) + L"." +
                 std::to_wstring(SLIVERTON_VERSION_MINOR),
             WS_VISIBLE | SS_RIGHT,
             {248, 24, 80, 14}},
            {IDC_ABOUT_LBLC, WC_STATICW, L"Copyright", kText, {16, 48, 0, 0}},
            {IDC_ABOUT_LABEL3, WC_STATICW, Wide(sliverton::site::kCopyright), kText, {67, 48, 233, 13}},
            {IDC_ABOUT_LABEL5, WC_STATICW, L" Website:", kText, {14, 64, 0, 0}},
            {IDC_ABOUT_LABEL6, WC_STATICW, L"email:", kText, {176, 64, 0, 0}},
            // The links are reached with Tab and pressed with Enter or Space.
            {IDC_ABOUT_LBLURL,
             kButtonClass,
             Wide(sliverton::site::kWebText),
             kButton | kLink | WS_TABSTOP,
             {62, 64, 109, 13},
             0,
             linkFont_},
            {IDC_ABOUT_LBLMAIL,
             kButtonClass,
             Wide(sliverton::site::kSupportMail),
             kButton | kLink | WS_TABSTOP,
             {206, 64, 125, 13},
             0,
             linkFont_},
            {IDC_ABOUT_IMGBADGE,
             kButtonClass,
             L"",
             kButton | kImage | WS_TABSTOP,
             {237, 95, badge_.Width(), badge_.Height()},
             0,
             nullptr,
             &badge_},
            {IDC_ABOUT_SBTOK,
             kButtonClass,
             L"&OK",
             kButton | kRaisedButton,
             {148, 143, 65, 24},
             0,
             nullptr,
             &glyphOk_},
            {IDC_ABOUT_LABEL2,
             WC_STATICW,
             L"Sliverton will extract the specified portion\r\nof a file and save it under its own file "
             L"name.",
             kText,
             {16, 96, 217, 33}},
            {IDC_ABOUT_IMAGE1,
             kButtonClass,
             L"Program icon",
             kButton | kImage | kStill,
             {16, 16, 32, 32},
             0,
             nullptr,
             &icon_},
        });
}

LRESULT TfrmAbout::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND: {
            static constexpr ClickHandler<TfrmAbout> kClicks[] = {
                {IDC_ABOUT_LBLURL, &TfrmAbout::lblURLClick},
                {IDC_ABOUT_LBLMAIL, &TfrmAbout::lblMailClick},
                {IDC_ABOUT_IMGBADGE, &TfrmAbout::imgBadgeClick},
                {IDC_ABOUT_SBTOK, &TfrmAbout::sbtOKClick},
            };
            if (HIWORD(wp) == BN_CLICKED) RunClick(*this, kClicks, LOWORD(wp));
            return 0;
        }
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wp);
            ::SetBkMode(dc, TRANSPARENT);
            const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lp));
            if (id == IDC_ABOUT_LABEL1) ::SetTextColor(dc, kGreen);
            if (id == IDC_ABOUT_LABEL3) ::SetTextColor(dc, kNavy);
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(hwnd_, &ps);
            RECT box = kBevel1;
            ::DrawEdge(dc, &box, EDGE_ETCHED, BF_RECT);
            RECT line = kBevel3;
            ::DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
            ::EndPaint(hwnd_, &ps);
            return 0;
        }
        case WM_CLOSE:
            // Its OK button is the only way out.
            return 0;
        default:
            return ::DefWindowProcW(hwnd_, msg, wp, lp);
    }
}

bool TfrmAbout::PreTranslate(MSG& msg) {
    // Messages for other windows are left alone, as are all of them once the window is gone.
    if (!hwnd_ || (msg.hwnd != hwnd_ && !::IsChild(hwnd_, msg.hwnd))) return false;
    // No label here competes for Alt+O: the button keeps its access key.
    if (msg.message == WM_SYSKEYDOWN && (msg.lParam & (1 << 29)) && msg.wParam == 'O') {
        sbtOKClick();
        return true;
    }
    // True means the dialog manager has already processed the message, for instance Tab moving
    // between the links, so it must not be dispatched again.
    return ::IsDialogMessageW(hwnd_, &msg) != 0;
}

void TfrmAbout::RunModal() {
    FilterScope filter(*this);
    ::EnableWindow(owner_, FALSE);
    ::ShowWindow(hwnd_, SW_SHOW);
    // The window itself holds the focus, so Enter pressed out of habit starts no browser.
    ::SetFocus(hwnd_);
    MSG msg;
    while (!closed_) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        // GetMessage gives 0 for WM_QUIT and -1 for an error. Quit was meant for the outer loop,
        // so it is posted again with its exit code; both cases still go through the cleanup below.
        if (got <= 0) {
            // The loop that owns it ends too.
            if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        DispatchOne(msg);
    }
    // Enabled before the window goes, so the owner is the one activated.
    ::EnableWindow(owner_, TRUE);
    ::DestroyWindow(hwnd_);
}

void TfrmAbout::lblURLClick() { urls_.Open(nullptr, sliverton::site::kWebAddress); }

// The setting holds the bare address, as the label shows it; the mailto: scheme makes it a mail
// link.
void TfrmAbout::lblMailClick() { urls_.Open("open", std::string("mailto:") + sliverton::site::kSupportMail); }

void TfrmAbout::imgBadgeClick() { urls_.Open(nullptr, sliverton::site::kVendorPage); }

// Reached from the button's click and from Alt+O. It only raises the flag, so the window is not
// destroyed while one of its messages is still being handled; RunModal does that after its loop.
void TfrmAbout::sbtOKClick() {
    closed_ = true;
    // Wakes the loop, which may be waiting for a message.
    ::PostMessageW(hwnd_, WM_NULL, 0, 0);
}
