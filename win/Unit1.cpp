#include "Unit1.h"

#include <cderr.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <string>

#include "controls.h"
#include "position_field.h"
#include "resource.h"
#include "unit2.h"
#include "window/about_texts.h"

using sliverton::CopyFields;
using namespace sliverton::win;

namespace {

constexpr UINT kProbe = WM_APP + 10;            // the source field was left
constexpr UINT kRefuseDeparture = WM_APP + 11;  // wParam: the position field that keeps the focus
constexpr UINT_PTR kBannerTimer = 1;
constexpr COLORREF kGreen = RGB(0, 128, 0);

// Where the two bevels frame the input and the banner areas.
constexpr RECT kBevel1{8, 8, 8 + 329, 8 + 200};
constexpr RECT kBevel2{8, 216, 8 + 206, 216 + 57};

constexpr DWORD kTab = WS_TABSTOP | WS_VISIBLE;

bool KeyDown(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

// The field an Alt+letter of the labels goes to; 0 for none.
int AccessKeyTarget(WPARAM key) {
    static constexpr struct {
        WPARAM key;
        int field;
    } kAccessKeys[] = {{'C', IDC_EDSRCFILE}, {'T', IDC_EDDESTFILE}, {'F', IDC_SPE1}, {'O', IDC_SPE2}};
    for (const auto& k : kAccessKeys)
        if (k.key == key) return k.field;
    return 0;
}

}  // namespace

TForm1::TForm1(sliverton::FileServices& files, UrlOpener& urls)
    : files_(files),
      urls_(urls),
      flow_(*this, host_, files_),
      filter_(*this),
      glyphOk_(IDP_GLYPH_OK),
      glyphCancel_(IDP_GLYPH_CANCEL),
      glyphOpen_(IDP_GLYPH_OPEN),
      glyphAbout_(IDP_GLYPH_ABOUT),
      bannerGlim_(IDP_BANNER_GLIM),
      bannerTarn_(IDP_BANNER_TARN) {
    font_ = MakeFont(L"Tahoma", 11);
    titleFont_ = MakeFont(L"Arial", 15, true, true);
    usageFont_ = MakeFont(L"Tahoma", 9);
    // A fixed border, the system menu and a minimise box only.
    MakeWindow({kClassName, kApplicationTitle,
                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, 0, 344, 280,
                IDI_SLIVERTON},
               nullptr);
    MakeControls();
    ::DragAcceptFiles(hwnd_, TRUE);
    ::SetTimer(hwnd_, kBannerTimer, 10000, nullptr);

    // No loop runs yet that would show what start-up raises: the box comes
    // before the window.
    try {
        FormCreate();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}

TForm1::~TForm1() {
    // The window goes first: its last messages still reach this object.
    if (hwnd_) ::DestroyWindow(hwnd_);
    for (HFONT f : {font_, titleFont_, usageFont_})
        if (f) ::DeleteObject(f);
}

void TForm1::Show(int how) {
    ::ShowWindow(hwnd_, how);
    ::UpdateWindow(hwnd_);
}

void TForm1::MakeControls() {
    constexpr DWORD kLabel = WS_VISIBLE | SS_LEFT;
    constexpr DWORD kField = kTab | ES_AUTOHSCROLL;
    // Each label comes right before its field, as screen readers name a field
    // after the label ahead of it; the fields keep their Tab order among themselves.
    sliverton::win::MakeControls(
        hwnd_, font_,
        {
            {IDC_LABEL1, WC_STATICW, L"Copy piece of a file:", kLabel, {24, 24, 138, 17}, 0, titleFont_},
            {IDC_SBTOK,
             kButtonClass,
             L"&OK",
             WS_VISIBLE | kFlatButton,
             {256, 216, 81, 24},
             0,
             nullptr,
             &glyphOk_},
            {IDC_SBTFILESELECT,
             kButtonClass,
             L"",
             WS_VISIBLE | kFlatButton,
             {299, 48, 23, 22},
             0,
             nullptr,
             &glyphOpen_},
            {IDC_SBTABOUT,
             kButtonClass,
             L"",
             WS_VISIBLE | kFlatButton,
             {224, 216, 25, 25},
             0,
             nullptr,
             &glyphAbout_},
            {IDC_SBTCANCEL,
             kButtonClass,
             L"&Cancel",
             WS_VISIBLE | kFlatButton,
             {256, 248, 81, 24},
             0,
             nullptr,
             &glyphCancel_},
            {IDC_LABEL7,
             WC_STATICW,
             L"Also supported:\r\nSliverton <filename/dir> <from> <to> [<filename/dir>]",
             kLabel,
             {24, 176, 242, 22},
             0,
             usageFont_},
            {IDC_ADIMGGLIM,
             kButtonClass,
             L"",
             WS_VISIBLE | kImage,
             {11, 219, 200, 50},
             0,
             nullptr,
             &bannerGlim_},
            {IDC_ADIMGTARN, kButtonClass, L"", kImage, {32, 224, 200, 50}, 0, nullptr, &bannerTarn_},
            {IDC_LABEL2, WC_STATICW, L"&Copy file:", kLabel, {24, 52, 0, 0}},
            {IDC_EDSRCFILE, WC_EDITW, L"", kField, {80, 48, 220, 21}, WS_EX_CLIENTEDGE},
            {IDC_LABEL3, WC_STATICW, L"&to:", kLabel, {24, 76, 0, 0}},
            {IDC_EDDESTFILE, WC_EDITW, L"", kField, {80, 72, 241, 21}, WS_EX_CLIENTEDGE},
            {IDC_LABEL4, WC_STATICW, L"&from byte:", kLabel, {24, 116, 0, 0}},
            {IDC_SPE1, WC_EDITW, L"", kField, {80, 112, 121, 21}, WS_EX_CLIENTEDGE},
            {IDC_LABEL5, WC_STATICW, L"t&o:", kLabel, {24, 148, 0, 0}},
            {IDC_SPE2, WC_EDITW, L"", kField, {80, 144, 121, 21}, WS_EX_CLIENTEDGE},
            {IDC_PBAR,
             PROGRESS_CLASSW,
             L"",
             // No Tab stop: Tab and Shift+Tab go through the four fields only.
             WS_VISIBLE | PBS_VERTICAL | PBS_SMOOTH,
             {216, 112, 105, 53},
             WS_EX_CLIENTEDGE},
        });
    HWND ok = Control(IDC_SBTOK), browse = Control(IDC_SBTFILESELECT), about = Control(IDC_SBTABOUT),
         cancel = Control(IDC_SBTCANCEL), glim = Control(IDC_ADIMGGLIM), tarn = Control(IDC_ADIMGTARN);
    HWND src = Control(IDC_EDSRCFILE), dest = Control(IDC_EDDESTFILE), from = Control(IDC_SPE1),
         to = Control(IDC_SPE2), bar = Control(IDC_PBAR);
    ::SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(bar, PBM_SETPOS, 60, 0);
    host_.SetProgressBar(bar);
    for (HWND field : {from, to}) MakePositionField(field);
    for (HWND field : {src, dest, from, to})
        ::SetWindowSubclass(field, FieldProc, 1, reinterpret_cast<DWORD_PTR>(this));

    hints_ = MakeHintWindow(hwnd_, font_);
    AddHint(hints_, hwnd_, ok, L"click here to start \"extraction\" ..");
    AddHint(hints_, hwnd_, browse, L"select a file ..");
    AddHint(hints_, hwnd_, about, L"a few notes about this program ..");
    AddHint(hints_, hwnd_, cancel, L"click here to terminate without any action ..");
    AddHint(hints_, hwnd_, glim, L"click for more information!");
    AddHint(hints_, hwnd_, tarn, L"click for more information!");
    AddHint(
        hints_, hwnd_, src,
        L"please enter the name of the file which to\r\nextract your preferred \"byte portion\" from ..\r\n"
        L"(you can use the button right of the field to select)");
    AddHint(hints_, hwnd_, from, L"please enter the position to start the\r\nextraction from (0=first byte)");
    AddHint(hints_, hwnd_, to,
            L"please enter the position of the file\r\nat which the extraction should end.");
    AddHint(hints_, hwnd_, dest,
            L"please enter the filename under which\r\nyour requested file portion should be saved ..");
    focusBeforeDeactivation_ = src;
}

bool TForm1::IsField(HWND w) const {
    const int id = ::GetDlgCtrlID(w);
    return IsPositionField(w) || (::GetParent(w) == hwnd_ && (id == IDC_EDSRCFILE || id == IDC_EDDESTFILE));
}

bool TForm1::IsPositionField(HWND w) const {
    const int id = ::GetDlgCtrlID(w);
    return ::GetParent(w) == hwnd_ && (id == IDC_SPE1 || id == IDC_SPE2);
}

LRESULT TForm1::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND:
            Command(LOWORD(wp), HIWORD(wp));
            return 0;
        case WM_TIMER:
            if (wp == kBannerTimer) Guarded([this] { Timer1Timer(); });
            return 0;
        case kProbe:
            Guarded([this] { edSrcFileExit(); });
            return 0;
        case kRefuseDeparture:
            TakeFocusBack(reinterpret_cast<HWND>(wp));
            return 0;
        case WM_DROPFILES:
            DropFiles(reinterpret_cast<HDROP>(wp));
            return 0;
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wp);
            ::SetBkMode(dc, TRANSPARENT);
            if (::GetDlgCtrlID(reinterpret_cast<HWND>(lp)) == IDC_LABEL1) ::SetTextColor(dc, kGreen);
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_PAINT:
            Paint();
            return 0;
        case WM_ACTIVATE:
        case WM_SETFOCUS:
            KeepFocusAcrossActivation(msg, wp);
            return 0;
        case WM_CLOSE:
            Close();
            return 0;
        case WM_DESTROY:
            ::KillTimer(hwnd_, kBannerTimer);
            if (quitOnClose_) ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(hwnd_, msg, wp, lp);
    }
}

void TForm1::TakeFocusBack(HWND field) {
    // The focus change is complete; now the field takes the focus back and
    // says why.
    takingFocusBack_ = true;
    ::SetFocus(field);
    takingFocusBack_ = false;
    ShowErrorBox(sliverton::kInvalidPositionInput);
}

// The field that had the focus gets it back with the window.
void TForm1::KeepFocusAcrossActivation(UINT msg, WPARAM wp) {
    if (msg == WM_ACTIVATE && LOWORD(wp) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        if (focus && ::IsChild(hwnd_, focus)) focusBeforeDeactivation_ = focus;
    } else if (focusBeforeDeactivation_ && (msg == WM_SETFOCUS || !HIWORD(wp))) {
        ::SetFocus(focusBeforeDeactivation_);
    }
}

void TForm1::Close() {
    if (flow_.CloseRequested()) {
        ::DestroyWindow(hwnd_);
        return;
    }
    // A notice the run waits on would hold it up.
    host_.DismissNotices();
}

void TForm1::Paint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hwnd_, &ps);
    for (RECT r : {kBevel1, kBevel2}) ::DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
    ::EndPaint(hwnd_, &ps);
}

void TForm1::Command(int id, int code) {
    static constexpr ClickHandler<TForm1> kClicks[] = {
        {IDC_SBTOK, &TForm1::sbtOKClick},
        {IDC_SBTCANCEL, &TForm1::sbtCancelClick},
        {IDC_SBTFILESELECT, &TForm1::sbtFileSelectClick},
        {IDC_SBTABOUT, &TForm1::sbtAboutClick},
        {IDC_ADIMGGLIM, &TForm1::adImgGlimClick},
        {IDC_ADIMGTARN, &TForm1::adImgTarnClick},
    };
    if (code == BN_CLICKED) RunClick(*this, kClicks, id);
}

LRESULT CALLBACK TForm1::FieldProc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR self) {
    return reinterpret_cast<TForm1*>(self)->HandleField(w, msg, wp, lp);
}

LRESULT TForm1::HandleField(HWND field, UINT msg, WPARAM wp, LPARAM lp) {
    // Only a move to another control of this window leaves a field: another
    // window coming up (a notice, the error box, the open dialog) does not.
    const bool departure = msg == WM_KILLFOCUS && wp && ::IsChild(hwnd_, reinterpret_cast<HWND>(wp));
    if (departure && ::GetDlgCtrlID(field) == IDC_EDSRCFILE && !takingFocusBack_)
        ::PostMessageW(hwnd_, kProbe, 0, 0);
    if (departure && IsPositionField(field) &&
        LeavePositionField(field) == sliverton::PositionEdit::Departure::Refused)
        RefuseDeparture(field);
    if (msg == WM_NCDESTROY) ::RemoveWindowSubclass(field, FieldProc, 1);
    return ::DefSubclassProc(field, msg, wp, lp);
}

// Enter in a field, F1, Esc in a position field being edited.
bool TForm1::HandleKey(const MSG& msg) {
    const bool plain = !KeyDown(VK_CONTROL) && !KeyDown(VK_MENU) && !KeyDown(VK_SHIFT);
    if (msg.wParam == VK_RETURN && plain && IsField(msg.hwnd)) {
        // The focus stays where it is, so the source field is not left and
        // not probed. A held key repeating does not start copy after copy.
        if (!(msg.lParam & (1 << 30))) Guarded([this] { sbtOKClick(); });
        return true;
    }
    if (msg.wParam == VK_F1) {
        Guarded([this] { sbtAboutClick(); });
        return true;
    }
    return msg.wParam == VK_ESCAPE && IsPositionField(msg.hwnd) && UndoPositionEdit(msg.hwnd);
}

// The focus change can't be undone from inside it: the field beeps now and
// takes the focus back once the change is complete.
void TForm1::RefuseDeparture(HWND field) {
    ::MessageBeep(MB_OK);
    ::PostMessageW(hwnd_, kRefuseDeparture, reinterpret_cast<WPARAM>(field), 0);
}

bool TForm1::PreTranslate(MSG& msg) {
    if (!hwnd_ || (msg.hwnd != hwnd_ && !::IsChild(hwnd_, msg.hwnd))) return false;
    if (msg.message == WM_KEYDOWN && HandleKey(msg)) return true;
    if (msg.message == WM_SYSKEYDOWN && (msg.lParam & (1 << 29))) {
        // The labels' access keys; they win over the buttons' underlined
        // letters, which take no keys at all.
        if (const int target = AccessKeyTarget(msg.wParam)) {
            HWND field = Control(target);
            ::SetFocus(field);
            ::SendMessageW(field, EM_SETSEL, 0, -1);
            ShowFirstPosition(field);
            return true;
        }
    }
    if (!::IsDialogMessageW(hwnd_, &msg)) return false;
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB) ShowFirstPosition(::GetFocus());
    return true;
}

void TForm1::ShowFirstPosition(HWND field) {
    // Entered from the keyboard, a field is selected whole with the caret at
    // its end, which scrolls a position field's first positions out of its
    // narrow box. The caret goes to the first position instead, as the
    // masked field does, and typing overwrites from there.
    if (IsPositionField(field)) ::SendMessageW(field, EM_SETSEL, 0, 0);
}

CopyFields TForm1::ReadFields() {
    CopyFields f;
    f.srcFile = TextOf(Control(IDC_EDSRCFILE));
    f.destFile = TextOf(Control(IDC_EDDESTFILE));
    f.from = PositionText(Control(IDC_SPE1));
    f.to = PositionText(Control(IDC_SPE2));
    return f;
}

void TForm1::WriteFields(const CopyFields& shown, const CopyFields& now) {
    auto put = [this](int id, const std::string& before, const std::string& after) {
        if (before == after) return;
        HWND field = Control(id);
        SetText(field, after);
        ::SendMessageW(field, EM_SETMODIFY, FALSE, 0);
        // The caret at the start, so a narrow field shows a number's first digits.
        ::SendMessageW(field, EM_SETSEL, 0, 0);
    };
    put(IDC_EDSRCFILE, shown.srcFile, now.srcFile);
    put(IDC_EDDESTFILE, shown.destFile, now.destFile);
    put(IDC_SPE1, shown.from, now.from);
    put(IDC_SPE2, shown.to, now.to);
}

void TForm1::FocusDestination() {
    focusBeforeDeactivation_ = Control(IDC_EDDESTFILE);
    ::SetFocus(focusBeforeDeactivation_);
}

void TForm1::CloseLater() { ::PostMessageW(hwnd_, WM_CLOSE, 0, 0); }

void TForm1::FormCreate() { flow_.Create(); }

void TForm1::edSrcFileExit() { flow_.LeaveSource(); }

void TForm1::sbtFileSelectClick() {
    // The dialog starts from the source text; a name it can't take (a
    // wildcard, say) leaves it to start empty.
    std::wstring name(32768, L'\0');
    const std::wstring current = WideTextOf(Control(IDC_EDSRCFILE));
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::fill(name.begin(), name.end(), L'\0');
        if (attempt == 0) current.copy(name.data(), std::min(current.size(), name.size() - 1));
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof(ofn);
        ofn.hwndOwner = hwnd_;
        ofn.lpstrFile = name.data();
        ofn.nMaxFile = static_cast<DWORD>(name.size());
        ofn.lpstrTitle = kOpenDialogTitle;
        // The program's working folder is the probe's: browsing must not move it.
        ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
        if (::GetOpenFileNameW(&ofn)) {
            // The probe waits until the user leaves the field.
            ::SetWindowTextW(Control(IDC_EDSRCFILE), name.c_str());
            return;
        }
        if (::CommDlgExtendedError() != FNERR_INVALIDFILENAME) return;
    }
}

void TForm1::sbtOKClick() { flow_.Ok(); }

void TForm1::sbtCancelClick() { ::SendMessageW(hwnd_, WM_CLOSE, 0, 0); }

void TForm1::sbtAboutClick() { TfrmAbout::ShowModal(hwnd_, urls_); }

void TForm1::OpenMakerPage(const char* page) {
    urls_.Open(nullptr, std::string(sliverton::site::kMakerSite) + page);
}

void TForm1::adImgGlimClick() { OpenMakerPage(sliverton::site::kGlimPage); }

void TForm1::adImgTarnClick() { OpenMakerPage(sliverton::site::kTarnPage); }

void TForm1::Timer1Timer() {
    HWND glim = Control(IDC_ADIMGGLIM);
    HWND tarn = Control(IDC_ADIMGTARN);
    // What the banners are set to, not whether they are on screen: the window
    // may be minimised.
    auto place = [this](HWND w) {
        RECT r;
        ::GetWindowRect(w, &r);
        ::MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
        return sliverton::BannerPlace{r.left, r.top, (::GetWindowLongPtrW(w, GWL_STYLE) & WS_VISIBLE) != 0};
    };
    sliverton::BannerPlace first = place(glim);
    sliverton::BannerPlace second = place(tarn);
    sliverton::SwapBanners(first, second);
    ::SetWindowPos(tarn, nullptr, second.left, second.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(glim, first.visible ? SW_SHOWNA : SW_HIDE);
    ::ShowWindow(tarn, second.visible ? SW_SHOWNA : SW_HIDE);
}

void TForm1::DropFiles(HDROP drop) {
    // Of several files the first; the probe runs as when the field is left,
    // once the dragging program is no longer kept waiting.
    const UINT length = ::DragQueryFileW(drop, 0, nullptr, 0);
    std::wstring name(length + 1, L'\0');
    ::DragQueryFileW(drop, 0, name.data(), length + 1);
    ::DragFinish(drop);
    name.resize(length);
    if (name.empty()) return;
    ::SetWindowTextW(Control(IDC_EDSRCFILE), name.c_str());
    ::PostMessageW(hwnd_, kProbe, 0, 0);
}
