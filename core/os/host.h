// What a front end gives the core: notices, progress and the event pump.
#pragma once

#include <string>

namespace sliverton {

// What a notice tells, so a front end can route it without reading its caption.
enum class NoticeKind {
    Problem,    // a check refused the input; nothing was done
    Error,      // a fault while copying
    Succeeded,  // the outcome: every byte was written
    Partial,    // the outcome: a read failed, the bytes before it were written
};

enum class NoticeIcon { None, Error };

constexpr NoticeIcon IconOf(NoticeKind kind) {
    return kind == NoticeKind::Error ? NoticeIcon::Error : NoticeIcon::None;
}
constexpr bool IsOutcome(NoticeKind kind) {
    return kind == NoticeKind::Succeeded || kind == NoticeKind::Partial;
}

class Host {
public:
    virtual ~Host() = default;

    // One message box with an OK button (the error icon for an Error); returns
    // once it is dismissed.
    virtual void Notice(NoticeKind kind, const std::string& caption, const std::string& text) = 0;

    // Makes the progress display visible (a copy is about to move bytes).
    virtual void ShowProgress() {}

    // Sets the progress display to an integer percentage.
    virtual void Progress(int percent) = 0;

    // Serves whatever is pending for the front end and returns without waiting.
    virtual void EventPump() = 0;

    // The same while the copy waits for something that is not a block (the
    // target's flush to its medium), called every few milliseconds until it
    // is over: how often depends on the medium, not on the slice.
    virtual void ServeWhileWaiting() { EventPump(); }

    // False where nothing needs serving while the copy waits (no window): the
    // copy then waits on its own thread and starts none.
    virtual bool ServesWhileWaiting() const { return true; }
};

// Passes everything on to another host; a subclass changes what it must.
class ForwardingHost : public Host {
public:
    explicit ForwardingHost(Host& inner) : inner_(inner) {}
    void Notice(NoticeKind kind, const std::string& caption, const std::string& text) override {
        inner_.Notice(kind, caption, text);
    }
    void ShowProgress() override { inner_.ShowProgress(); }
    void Progress(int percent) override { inner_.Progress(percent); }
    void EventPump() override { inner_.EventPump(); }
    void ServeWhileWaiting() override { inner_.ServeWhileWaiting(); }
    bool ServesWhileWaiting() const override { return inner_.ServesWhileWaiting(); }

protected:
    Host& inner_;
};

}  // namespace sliverton
