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

bool PumpThrottle::Due() const { return !last_ || CoarseMonotonicNow() - *last_ >= interval_; }

void PumpThrottle::Dispatched() { last_ = CoarseMonotonicNow(); }

}  // namespace sliverton
