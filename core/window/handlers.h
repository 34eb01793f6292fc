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

// Runs a handler; an error it raises ends it and goes to `postErrorBox`,
// which shows it once the event being handled is done with. Nothing may cross
// the toolkit's own frames on the way out of a handler.
template <typename F>
void Guarded(F&& handler, void (*postErrorBox)(const std::string& message)) {
    try {
        handler();
    } catch (const std::exception& e) {
        postErrorBox(e.what());
    } catch (...) {
        postErrorBox("Unknown error");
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
    void Pump(const std::function<void()>& dispatch);

private:
    std::chrono::microseconds interval_{4000};
    std::optional<std::chrono::nanoseconds> last_;  // on the coarse monotonic clock
};

}  // namespace sliverton
