// The Windows window, created in this process and driven as a user and the
// system drive it: texts set with WM_SETTEXT, buttons pressed with BM_CLICK,
// keys posted as keyboard messages, files dropped as WM_DROPFILES. What it
// shows is read back from its controls, and what it wrote from the files.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Unit1.h"
#include "application.h"
#include "controls.h"
#include "fake_files.h"
#include "os/win32/win32_support.h"
#include "position_field.h"
#include "resource.h"
#include "test_support.h"
#include "window/about_texts.h"
#include "window/window_flow.h"

namespace sliverton::test {
namespace {

using namespace std::chrono_literals;

class UrlRecorder : public win::UrlOpener {
public:
    void Open(const char* verb, const std::string& address) override {
        opened.push_back((verb ? std::string(verb) + " " : std::string()) + address);
    }
    std::vector<std::string> opened;
};

// Runs `step` from a timer until it says it is done or the deadline passes:
// the way to act while a modal loop (a message box, the About window) holds
// the test's thread. Timer messages are dispatched by every loop.
std::function<bool()> pendingStep;
std::chrono::steady_clock::time_point stepDeadline;

void CALLBACK StepTimer(HWND, UINT, UINT_PTR id, DWORD) {
    if (!pendingStep || std::chrono::steady_clock::now() > stepDeadline || pendingStep()) {
        ::KillTimer(nullptr, id);
        pendingStep = nullptr;
    }
}

void WhileModal(std::function<bool()> step) {
    pendingStep = std::move(step);
    stepDeadline = std::chrono::steady_clock::now() + 10s;
    ::SetTimer(nullptr, 0, 20, StepTimer);
}

void Pump(std::chrono::milliseconds time = 50ms) {
    const auto end = std::chrono::steady_clock::now() + time;
    do {
        win::ProcessPendingMessages();
        ::Sleep(5);
    } while (std::chrono::steady_clock::now() < end);
}

std::wstring Wide(const std::string& s) {
    std::wstring w;
    win32::Widen(s, w);
    return w;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::CreateDirectoryW(Wide(dir / "bin").c_str(), nullptr);
        files.exePath = dir / "bin\\sliverton.exe";
        win::SetErrorBoxFunction([this](const std::string& caption, const std::string& text) {
            errors.push_back(caption + "|" + text);
        });
    }
    void TearDown() override {
        form.reset();
        win::SetErrorBoxFunction(nullptr);
    }

    TForm1& Create() {
        form = std::make_unique<TForm1>(files, urls);
        if (!form->Control(IDC_SBTOK))
            ADD_FAILURE()
                << "the window was not made: Wine's desktop process may have started without an X "
                   "display (run the tests with DISPLAY set from the start, as scripts/windows does)";
        form->QuitOnClose(false);
        form->Host().SetNoticeFunction(
            [this](const std::string& caption, const std::string& text, NoticeIcon icon) {
                notices.push_back(caption + "|" + text + (icon == NoticeIcon::Error ? "|error icon" : ""));
            });
        form->Show(SW_SHOW);
        ::SetForegroundWindow(form->Handle());
        ::SetActiveWindow(form->Handle());
        Pump();
        return *form;
    }

    HWND Get(int id) { return form->Control(id); }
    std::string Text(int id) { return win::TextOf(Get(id)); }
    // A position field's digits, without the blanks around them.
    std::string Position(int id) {
        const std::string text = win::PositionText(Get(id));
        const auto first = text.find_first_not_of(' ');
        return first == std::string::npos ? std::string()
                                          : text.substr(first, text.find_last_not_of(' ') - first + 1);
    }
    void Set(int id, const std::string& text) { win::SetText(Get(id), text); }
    void Click(int id) { ::SendMessageW(Get(id), BM_CLICK, 0, 0); }
    void Key(HWND to, WPARAM key, bool alt = false, bool repeat = false) {
        LPARAM lp = 1 | (alt ? (1 << 29) : 0) | (repeat ? (1 << 30) : 0);
        ::PostMessageW(to, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, lp);
        Pump(20ms);
    }
    void Fill(const std::string& src, const std::string& dest, const std::string& from,
              const std::string& to) {
        Set(IDC_EDSRCFILE, src);
        Set(IDC_EDDESTFILE, dest);
        Set(IDC_SPE1, from);
        Set(IDC_SPE2, to);
    }
    int Bar() { return static_cast<int>(::SendMessageW(Get(IDC_PBAR), PBM_GETPOS, 0, 0)); }

    TempDir dir;
    FakeFiles files;
    UrlRecorder urls;
    std::vector<std::string> notices;
    std::vector<std::string> errors;
    std::unique_ptr<TForm1> form;
};

// A copy per case: the fields as the user leaves them, OK pressed, then the
// notice, the error box and the target as they stand.
struct CopyCase {
    const char* name;
    std::string src, dest, from, to;  // $T is the test's folder
    std::string notice;               // "" for none
    std::string error;                // the error box, "" for none
    std::int64_t targetFrom = -1;     // the target holds the source's bytes from here; -1: it does
                                      // not exist; -2: it is the source
    std::int64_t targetSize = 0;
};

TEST_F(WindowTest, CopyAndEveryRefusal) {
    MakeFile(dir / "src.bin", 100000);
    WriteFile(dir / "empty.bin", "");
    const std::string longDir = dir / std::string(200, 'd');
    ::CreateDirectoryW((L"\\\\?\\" + Wide(longDir)).c_str(), nullptr);
    const std::vector<CopyCase> cases = {
        {"slice", "$T\\src.bin", "$T\\out.bin", "100", "200", "Succeeded.|100 bytes have been written.", "",
         100, 100},
        {"whole file", "$T\\src.bin", "$T\\all.bin", "0", "100000",
         "Succeeded.|100000 bytes have been written.", "", 0, 100000},
        {"past the end", "$T\\src.bin", "$T\\tail.bin", "99990", "100010",
         "Succeeded.|10 bytes have been written.", "", 99990, 10},
        {"name beyond ASCII", "$T\\src.bin", "$T\\d\xc3\xa9st \xe4\xb8\xad.bin", "5", "10",
         "Succeeded.|5 bytes have been written.", "", 5, 5},
        {"name over 260 characters", "$T\\src.bin", longDir + "\\" + std::string(80, 'n') + ".bin", "1", "3",
         "Succeeded.|2 bytes have been written.", "", 1, 2},
        {"no destination", "$T\\src.bin", "", "0", "10", "Problem.|No destination filename entered.", "", -1,
         0},
        {"start after end", "$T\\src.bin", "$T\\x.bin", "20", "10",
         "Problem.|invalid file positions entered (slice starting position must be lower than the ending "
         "position) ...",
         "", -1, 0},
        {"missing source", "$T\\nothing.bin", "$T\\x.bin", "0", "10", "Problem.|Could not open source file.",
         "", -1, 0},
        {"same file", "$T\\src.bin", "$T\\SRC.BIN", "0", "10",
         "Problem.|Source and destination are the same file.", "", -2, 0},
        {"device name NUL", "$T\\src.bin", "NUL", "0", "10",
         "Problem.|NUL is a device name on Windows, not a file", "", -1, 0},
        {"device name CON", "$T\\src.bin", "$T\\con.txt", "0", "10",
         "Problem.|$T\\con.txt is a device name on Windows, not a file", "", -1, 0},
        {"empty start", "$T\\src.bin", "$T\\x.bin", "", "10", "",
         "Sliverton|'' is not a valid integer value.", -1, 0},
    };
    Create();
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        errors.clear();
        const std::string dest = Expand(c.dest, dir.path());
        Fill(Expand(c.src, dir.path()), dest, c.from, c.to);
        Click(IDC_SBTOK);
        Pump();
        EXPECT_EQ(notices, c.notice.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{Expand(c.notice, dir.path())});
        EXPECT_EQ(errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        if (c.targetFrom >= 0) {
            const std::string bytes = ReadFile(dest);
            EXPECT_EQ(bytes, Pattern(static_cast<std::uint64_t>(c.targetFrom),
                                     static_cast<std::uint64_t>(c.targetSize)));
            // A slice past the end of the source: the bar shows the part of it there was.
            EXPECT_EQ(Bar(), c.name == std::string("past the end") ? 50 : 100);
        } else if (c.targetFrom == -1 && !dest.empty() && dest.find(":\\") != std::string::npos) {
            EXPECT_FALSE(Exists(dest));
        }
    }
    EXPECT_EQ(ReadFile(dir / "src.bin"), Pattern(0, 100000));
    // The names of the last copy that opened both files, for the next start.
    const std::string settings = ReadFile(dir / "bin\\sliverton.ini");
    EXPECT_NE(settings.find(std::string(80, 'n') + ".bin"), std::string::npos) << settings;
}

// The disk's room is the fake's; what the core makes of real file systems is
// tested beneath the window.
TEST_F(WindowTest, DiskTooSmallIsToldBeforeTheTargetExists) {
    MakeFile(dir / "src.bin", 100000);
    TargetRoom room;
    room.fileSystem = "FAT32";
    room.largestFile = 65535;
    room.freeBytes = 1u << 30;
    files.room = room;
    Create();
    Fill(dir / "src.bin", dir / "out.bin", "0", "100000");
    Click(IDC_SBTOK);
    Pump();
    EXPECT_EQ(notices,
              std::vector<std::string>{"Problem.|" + (dir / "out.bin") +
                                       ": the slice is 100000 bytes; files on this disk (FAT32) can hold "
                                       "at most 65535"});
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(Exists(dir / "out.bin"));
    EXPECT_FALSE(Exists(dir / "bin\\sliverton.ini"));
}

TEST_F(WindowTest, StartUpFromTheCommandLineAndFromTheSettings) {
    MakeFile(dir / "src.bin", 5000);
    files.args = {dir / "src.bin", "1KiB", "+512"};
    Create();
    EXPECT_EQ(Text(IDC_EDSRCFILE), dir / "src.bin");
    EXPECT_EQ(Position(IDC_SPE1), "1024");
    EXPECT_EQ(Position(IDC_SPE2), "1536");
    EXPECT_EQ(Bar(), 0);
    // The slice is given; what is missing is the target.
    EXPECT_EQ(::GetFocus(), Get(IDC_EDDESTFILE));
    win::SetText(::GetFocus(), dir / "typed.bin");
    Key(::GetFocus(), VK_RETURN);
    EXPECT_EQ(notices, std::vector<std::string>{"Succeeded.|512 bytes have been written."});
    EXPECT_EQ(ReadFile(dir / "typed.bin"), Pattern(1024, 512));
    form.reset();

    // No arguments: the names the last copy saved.
    files.args = {};
    Create();
    EXPECT_EQ(Text(IDC_EDSRCFILE), dir / "src.bin");
    EXPECT_EQ(Text(IDC_EDDESTFILE), dir / "typed.bin");
    EXPECT_EQ(Position(IDC_SPE1), "");
    EXPECT_EQ(::GetFocus(), Get(IDC_EDSRCFILE));
    form.reset();

    // Positions the command line can't read: the box in its words, and both
    // left empty; a missing end leaves the start.
    struct Refused {
        std::vector<std::string> positions;
        std::string box, from;
    };
    const Refused refused[] = {
        {{"1e3", "2000"}, "Sliverton|FROM: '1e3' is not a valid offset.", ""},
        {{"9223372036854775807", "+1"},
         "Sliverton|TO: '+1' reaches beyond the largest offset, 9223372036854775807, from "
         "9223372036854775807.",
         ""},
        {{"100"}, "Sliverton|TO is missing: the slice needs an end after FROM.", "100"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.box);
        form.reset();
        errors.clear();
        files.args = {dir / "src.bin"};
        files.args.insert(files.args.end(), r.positions.begin(), r.positions.end());
        Create();
        EXPECT_EQ(errors, std::vector<std::string>{r.box});
        EXPECT_EQ(Position(IDC_SPE1), r.from);
        EXPECT_EQ(Position(IDC_SPE2), "");
    }
}

TEST_F(WindowTest, LeavingTheSourceProbesItAndDroppedFilesToo) {
    MakeFile(dir / "data.bin", 4321);
    files.currentDir = dir.path();
    Create();
    Set(IDC_EDSRCFILE, "data.bin");
    ::SetFocus(Get(IDC_EDSRCFILE));
    ::SetFocus(Get(IDC_EDDESTFILE));
    Pump();
    EXPECT_EQ(Text(IDC_EDSRCFILE), dir / "data.bin");
    EXPECT_EQ(Position(IDC_SPE1), "0");
    EXPECT_EQ(Position(IDC_SPE2), "4321");
    EXPECT_TRUE(notices.empty());

    Set(IDC_EDSRCFILE, "missing.bin");
    ::SetFocus(Get(IDC_EDSRCFILE));
    ::SetFocus(Get(IDC_SPE1));
    Pump();
    EXPECT_EQ(notices, std::vector<std::string>{"Problem.|" + (dir / "missing.bin") + " not found..."});
    EXPECT_EQ(Position(IDC_SPE2), "4321");

    // A drive-relative name has no "\": it too is completed with the current
    // folder, and what that names does not exist.
    notices.clear();
    Set(IDC_EDSRCFILE, "C:data.bin");
    ::SetFocus(Get(IDC_EDSRCFILE));
    ::SetFocus(Get(IDC_SPE1));
    Pump();
    EXPECT_EQ(notices, std::vector<std::string>{"Problem.|" + (dir / "C:data.bin") + " not found..."});

    // A file dropped from the shell: the first of them, probed at once.
    notices.clear();
    const std::wstring names = Wide(dir / "data.bin") + L'\0' + Wide(dir / "other.bin") + L'\0' + L'\0';
    HGLOBAL drop = ::GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    auto* header = static_cast<DROPFILES*>(::GlobalLock(drop));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(),
                names.size() * sizeof(wchar_t));
    ::GlobalUnlock(drop);
    Set(IDC_SPE1, "7");
    ::SendMessageW(form->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    Pump();
    EXPECT_EQ(Text(IDC_EDSRCFILE), dir / "data.bin");
    EXPECT_EQ(Position(IDC_SPE1), "0");
    EXPECT_TRUE(notices.empty());
}

TEST_F(WindowTest, KeyboardTabOrderAccessKeysAndPositionFields) {
    Create();
    ::SetFocus(Get(IDC_EDSRCFILE));
    for (int next : {IDC_EDDESTFILE, IDC_SPE1, IDC_SPE2}) {
        Key(::GetFocus(), VK_TAB);
        EXPECT_EQ(::GetDlgCtrlID(::GetFocus()), next);
    }
    // The labels' letters, which win over the buttons' C and O.
    const std::vector<std::pair<char, int>> keys = {
        {'C', IDC_EDSRCFILE}, {'O', IDC_SPE2}, {'T', IDC_EDDESTFILE}, {'F', IDC_SPE1}};
    for (const auto& [letter, field] : keys) {
        Key(::GetFocus(), static_cast<WPARAM>(letter), true);
        EXPECT_EQ(::GetDlgCtrlID(::GetFocus()), field) << letter;
    }
    EXPECT_TRUE(::IsWindow(form->Handle()));  // Alt+C did not cancel

    // Digits only, twenty at most.
    ::SetFocus(Get(IDC_SPE1));
    ::SendMessageW(Get(IDC_SPE1), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    for (wchar_t c : std::wstring(L"12a-3")) ::SendMessageW(Get(IDC_SPE1), WM_CHAR, c, 1);
    EXPECT_EQ(Text(IDC_SPE1), "123_________________");
    EXPECT_EQ(::SendMessageW(Get(IDC_SPE1), EM_GETLIMITTEXT, 0, 0), 20);
    // Left and entered again: a new edit begins with "123".
    ::SetFocus(Get(IDC_SPE2));
    ::SetFocus(Get(IDC_SPE1));

    // Backspace at the end empties the last digit; Delete at the start the first.
    HWND from = Get(IDC_SPE1);
    ::SendMessageW(from, EM_SETSEL, 3, 3);
    ::SendMessageW(from, WM_CHAR, VK_BACK, 1);
    ::SendMessageW(from, EM_SETSEL, 0, 0);
    ::PostMessageW(from, WM_KEYDOWN, VK_DELETE, 1);
    Pump(20ms);
    EXPECT_EQ(Text(IDC_SPE1), "_2__________________");

    // Left with its first position empty after an edit: refused, and the focus stays.
    ::SetFocus(Get(IDC_SPE2));
    Pump();
    EXPECT_EQ(::GetFocus(), Get(IDC_SPE1));
    EXPECT_EQ(errors, std::vector<std::string>{"Sliverton|" + std::string(kInvalidPositionInput) + "."});
    // Esc puts back what the field held when the edit began.
    Key(Get(IDC_SPE1), VK_ESCAPE);
    EXPECT_EQ(Position(IDC_SPE1), "123");
}

// Holds Shift down for the keys posted meanwhile, as the dialog manager reads it.
class ShiftHeld {
public:
    ShiftHeld() { Set(0x80); }
    ~ShiftHeld() { Set(0); }

private:
    static void Set(BYTE state) {
        BYTE keys[256];
        ::GetKeyboardState(keys);
        keys[VK_SHIFT] = keys[VK_LSHIFT] = state;
        ::SetKeyboardState(keys);
    }
};

TEST_F(WindowTest, TabGoesThroughTheFourFieldsAndShowsAPositionFromItsStart) {
    MakeFile(dir / "data.bin", 100);
    files.args = {dir / "data.bin", "1234567890123456789", "56789"};
    Create();
    EXPECT_EQ(::GetWindowLongPtrW(Get(IDC_PBAR), GWL_STYLE) & WS_TABSTOP, 0);
    ASSERT_EQ(::GetFocus(), Get(IDC_EDDESTFILE));
    // Each way in from the keyboard: the caret at the first position, the
    // field not scrolled, so its first digits are the ones shown.
    auto shownFromStart = [this](int id) {
        HWND field = Get(id);
        DWORD from = 0, to = 0;
        ::SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        const LRESULT first = ::SendMessageW(field, EM_POSFROMCHAR, 0, 0);
        EXPECT_EQ(from, 0u) << id;
        EXPECT_EQ(to, 0u) << id;
        EXPECT_GE(static_cast<short>(LOWORD(first)), 0) << id;
        EXPECT_LT(static_cast<short>(LOWORD(first)), 8) << id;
    };
    auto tab = [this](bool back) {
        std::unique_ptr<ShiftHeld> shift = back ? std::make_unique<ShiftHeld>() : nullptr;
        Key(::GetFocus(), VK_TAB);
    };
    tab(false);
    ASSERT_EQ(::GetFocus(), Get(IDC_SPE1));
    shownFromStart(IDC_SPE1);
    tab(false);
    ASSERT_EQ(::GetFocus(), Get(IDC_SPE2));
    shownFromStart(IDC_SPE2);
    for (const auto& [letter, field] : std::vector<std::pair<char, int>>{{'F', IDC_SPE1}, {'O', IDC_SPE2}}) {
        Key(::GetFocus(), static_cast<WPARAM>(letter), true);
        ASSERT_EQ(::GetDlgCtrlID(::GetFocus()), field) << letter;
        shownFromStart(field);
    }
    // Typing goes over the first position, as in the masked field.
    ::SendMessageW(Get(IDC_SPE2), WM_CHAR, L'9', 1);
    EXPECT_EQ(Position(IDC_SPE2), "96789");

    // From "to" on to the source, not the bar, and back.
    tab(false);
    EXPECT_EQ(::GetFocus(), Get(IDC_EDSRCFILE));
    tab(true);
    EXPECT_EQ(::GetFocus(), Get(IDC_SPE2));
    shownFromStart(IDC_SPE2);
}

TEST_F(WindowTest, APasteIsTakenWholeOrRefused) {
    Create();
    HWND to = Get(IDC_SPE2);
    auto paste = [&](const std::wstring& text) {
        Set(IDC_SPE2, "5000");
        ::SendMessageW(to, EM_SETMODIFY, FALSE, 0);
        ASSERT_TRUE(::OpenClipboard(form->Handle()));
        ::EmptyClipboard();
        HGLOBAL data = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
        std::memcpy(::GlobalLock(data), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        ::GlobalUnlock(data);
        ::SetClipboardData(CF_UNICODETEXT, data);
        ::CloseClipboard();
        ::SendMessageW(to, EM_SETSEL, 0, 20);
        ::SendMessageW(to, WM_PASTE, 0, 0);
    };
    for (const std::wstring& refused : {std::wstring(L"0x10"), std::wstring(L"5 6"), std::wstring(L"98ab76"),
                                        std::wstring(24, L'1'), std::wstring(L"16\r\n"), std::wstring()}) {
        paste(refused);
        EXPECT_EQ(Position(IDC_SPE2), "5000") << win32::Narrow(refused);
        EXPECT_FALSE(::SendMessageW(to, EM_GETMODIFY, 0, 0));
    }
    paste(L"16");
    EXPECT_EQ(Position(IDC_SPE2), "16");
    paste(std::wstring(20, L'9'));
    EXPECT_EQ(Position(IDC_SPE2), std::string(20, '9'));
    EXPECT_TRUE(errors.empty());
}

TEST_F(WindowTest, EscAfterTheProbeGoesBackToTheProbedValue) {
    MakeFile(dir / "data.bin", 50000);
    files.args = {dir / "data.bin", "5", "9"};
    Create();
    // Into the source and straight on to "from": the probe runs after "from"
    // got the focus, and the edit there begins with what the probe put in.
    Key(::GetFocus(), 'C', true);
    Key(::GetFocus(), 'F', true);
    Pump();
    ASSERT_EQ(::GetFocus(), Get(IDC_SPE1));
    EXPECT_EQ(Position(IDC_SPE2), "50000");
    EXPECT_EQ(Position(IDC_SPE1), "0");
    ::SendMessageW(Get(IDC_SPE1), WM_CHAR, L'7', 1);
    EXPECT_EQ(Position(IDC_SPE1), "7");
    Key(Get(IDC_SPE1), VK_ESCAPE);
    EXPECT_EQ(Position(IDC_SPE1), "0");
    EXPECT_TRUE(notices.empty());
}

TEST_F(WindowTest, EnterRunsOkOnceAndOkDuringARunDoesNothing) {
    MakeFile(dir / "big.bin", 24 << 20);
    Create();
    Fill(dir / "big.bin", dir / "out.bin", "3", std::to_string(24 << 20));
    // A held key repeating starts nothing.
    Key(Get(IDC_SPE2), VK_RETURN, false, true);
    EXPECT_FALSE(Exists(dir / "out.bin"));
    // OK pressed again while the run serves events.
    ::PostMessageW(Get(IDC_SBTOK), BM_CLICK, 0, 0);
    Key(Get(IDC_SPE2), VK_RETURN);
    EXPECT_EQ(notices, std::vector<std::string>{"Succeeded.|25165821 bytes have been written."});
    EXPECT_EQ(FileSize(dir / "out.bin"), (24 << 20) - 3);
}

TEST_F(WindowTest, ClosingDuringACopyStopsItAfterItsBlock) {
    MakeFile(dir / "big.bin", 64 << 20);
    files.fastPath = false;  // the block loop, so the run is long enough to close during
    Create();
    Fill(dir / "big.bin", dir / "out.bin", "0", std::to_string(64 << 20));
    HWND window = form->Handle();
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    Click(IDC_SBTOK);
    Pump();
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(::IsWindow(window));
    const std::int64_t written = FileSize(dir / "out.bin");
    EXPECT_LT(written, std::int64_t{64} << 20);
    EXPECT_EQ(ReadFile(dir / "out.bin"), Pattern(0, static_cast<std::uint64_t>(written)));
}

TEST_F(WindowTest, BannersSwapAndOpenTheirPages) {
    Create();
    HWND glim = Get(IDC_ADIMGGLIM), tarn = Get(IDC_ADIMGTARN);
    EXPECT_TRUE(::IsWindowVisible(glim));
    EXPECT_FALSE(::IsWindowVisible(tarn));
    ::SendMessageW(form->Handle(), WM_TIMER, 1, 0);
    RECT r;
    ::GetWindowRect(tarn, &r);
    ::MapWindowPoints(nullptr, form->Handle(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 11);
    EXPECT_EQ(r.top, 219);
    EXPECT_FALSE(::IsWindowVisible(glim));
    EXPECT_TRUE(::IsWindowVisible(tarn));
    ::SendMessageW(form->Handle(), WM_TIMER, 1, 0);
    EXPECT_TRUE(::IsWindowVisible(glim));
    EXPECT_FALSE(::IsWindowVisible(tarn));
    Click(IDC_ADIMGGLIM);
    Click(IDC_ADIMGTARN);
    const std::string site = site::kMakerSite;
    EXPECT_EQ(urls.opened, (std::vector<std::string>{site + "dl_glim.htm", site + "dl_tarn.htm"}));
}

TEST_F(WindowTest, F1OpensTheModalAboutWindowAndItsLinks) {
    Create();
    bool checked = false;
    WhileModal([&] {
        HWND about = ::FindWindowW(L"SlivertonAboutWindow", L"Program information");
        if (!about) return false;
        checked = true;
        EXPECT_FALSE(::IsWindowEnabled(form->Handle()));
        RECT client;
        ::GetClientRect(about, &client);
        EXPECT_EQ(client.right, 349);
        EXPECT_EQ(client.bottom, 171);
        EXPECT_EQ(::GetWindowLongPtrW(about, GWL_STYLE) & WS_SYSMENU, 0);
        EXPECT_EQ(win::TextOf(::GetDlgItem(about, IDC_ABOUT_LBLV)), "Version 1.2");
        for (int link : {IDC_ABOUT_LBLURL, IDC_ABOUT_LBLMAIL, IDC_ABOUT_IMGBADGE})
            ::SendMessageW(::GetDlgItem(about, link), BM_CLICK, 0, 0);
        // A link leaves the window open; so does a close from the system.
        ::SendMessageW(about, WM_CLOSE, 0, 0);
        EXPECT_TRUE(::IsWindowVisible(about));
        ::SendMessageW(::GetDlgItem(about, IDC_ABOUT_SBTOK), BM_CLICK, 0, 0);
        return true;
    });
    Key(Get(IDC_EDSRCFILE), VK_F1);
    EXPECT_TRUE(checked);
    EXPECT_EQ(::FindWindowW(L"SlivertonAboutWindow", nullptr), nullptr);
    EXPECT_TRUE(::IsWindowEnabled(form->Handle()));
    EXPECT_EQ(urls.opened,
              (std::vector<std::string>{site::kWebAddress, std::string("open mailto:") + site::kSupportMail,
                                        site::kVendorPage}));
}

TEST_F(WindowTest, RealNoticeBoxLeavesTheWindowEnabled) {
    Create();
    form->Host().SetNoticeFunction(nullptr);
    std::string caption, text;
    WhileModal([&] {
        HWND box = ::FindWindowW(L"#32770", nullptr);
        if (!box) return false;
        caption = win::TextOf(box);
        text = win::TextOf(::GetDlgItem(box, 0xFFFF));
        EXPECT_TRUE(::IsWindowEnabled(form->Handle()));
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        return true;
    });
    Fill(dir / "src.bin", "", "0", "1");
    Click(IDC_SBTOK);
    EXPECT_EQ(caption, "Problem.");
    EXPECT_EQ(text, "No destination filename entered.");
}

}  // namespace
}  // namespace sliverton::test
