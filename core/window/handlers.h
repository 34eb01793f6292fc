// What every event handler of the windows shares, whatever toolkit runs it:
// an error ends its handler and reaches the application error box after it,
// the box can be replaced (tests record instead), and the copy's calls to
// pump events dispatch at most once per interval.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace sliverton {

// The application error box's caption and text, for what takes its place.
using ErrorBoxFunction = std::function<void(const std::string& caption, const std::string& text)>;

// Replaces the error box; an empty function restores it. Returns the previous one.
ErrorBoxFunction SetErrorBoxFunction(ErrorBoxFunction f);

// Hands the box to its replacement; false when there is none and the front
// end shows its own box.
bool DivertErrorBox(const std::string& caption, const std::string& text);

// The application error box, which each window's toolkit defines: caption
// the application's name, the message with the full-stop rule, the error
// icon, modal to the program's windows. Returns once it is dismissed.
void ShowErrorBox(const std::string& message);

// The same, shown once the running event handler has returned. Handlers use
// it for errors they catch, so the box never opens inside a focus change or
// a half-delivered event.
void PostErrorBox(const std::string& message);

// Runs a handler; an error it raises ends it and goes to the error box once
// the event being handled is done with. Nothing may cross the toolkit's own
// frames on the way out of a handler (Qt's are built without unwind tables).
template <typename F>
void Guarded(F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        PostErrorBox(e.what());
    } catch (...) {
        PostErrorBox("Unknown error");
    }
}

// A copy pumps events after every 2048-byte block; a full dispatch per block
// would cost more than the block itself. A coarse clock is read on every
// call, so however long a block takes, what waits is dispatched at the first
// call after the interval.
class PumpThrottle {
public:
    void SetInterval(std::chrono::microseconds interval) { interval_ = interval; }

    // Runs `dispatch` unless it ran less than the interval ago.
    template <typename F>
    void Pump(F&& dispatch) {
        if (!Due()) return;
        dispatch();
        Dispatched();
    }

private:
    bool Due() const;
    void Dispatched();

    std::chrono::microseconds interval_{4000};
    std::optional<std::chrono::nanoseconds> last_;  // on the coarse monotonic clock
};

}  // namespace sliverton
