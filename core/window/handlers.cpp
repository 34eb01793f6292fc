#include "window/handlers.h"

#include "os/platform.h"

namespace sliverton {

namespace {

ErrorBoxFunction& ErrorBoxHook() {
    static ErrorBoxFunction hook;
    return hook;
}

}  // namespace

ErrorBoxFunction SetErrorBoxFunction(ErrorBoxFunction f) {
    ErrorBoxFunction previous = std::move(ErrorBoxHook());
    ErrorBoxHook() = std::move(f);
    return previous;
}

bool DivertErrorBox(const std::string& caption, const std::string& text) {
    if (!ErrorBoxHook()) return false;
    ErrorBoxHook()(caption, text);
    return true;
}

void PumpThrottle::Pump(const std::function<void()>& dispatch) {
    const std::chrono::nanoseconds now = CoarseMonotonicNow();
    if (last_ && now - *last_ < interval_) return;
    dispatch();
    last_ = CoarseMonotonicNow();
}

}  // namespace sliverton
