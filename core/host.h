// What a front end gives the core: notices, progress and the event pump.
#pragma once

#include <string>

namespace sliverton {

enum class NoticeIcon { None, Error };

class Host {
public:
    virtual ~Host() = default;

    // One message box with an OK button; returns once it is dismissed.
    virtual void Notice(const std::string& caption, const std::string& text, NoticeIcon icon) = 0;

    // Makes the progress display visible (a copy is about to move bytes).
    virtual void ShowProgress() {}

    // Sets the progress display to an integer percentage.
    virtual void Progress(int percent) = 0;

    // Serves whatever is pending for the front end and returns without waiting.
    virtual void EventPump() = 0;
};

}  // namespace sliverton
