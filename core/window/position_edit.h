// A position field's rules, whatever toolkit draws it: what it takes from a
// paste, and its edit, which may not leave the field without a first digit
// and which Esc takes back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sliverton {

// What a position field says when it is left with its first digit missing.
inline constexpr const char* kInvalidPositionInput =
    "Invalid input value. Enter a digit in the first position, or press Esc to undo the change";

// The digit positions of a position field.
inline constexpr std::size_t kPositionCount = 20;

// Whether a text pasted or dropped into a position field over its positions
// from `at` on is taken: plain digits, every one of them inside the field. The
// field takes nothing else, and dropping the rest would make another number
// than the one pasted ("0x10" as 10), so anything else is refused whole.
bool PositionPasteFits(std::string_view text, std::size_t at);

// One position field's edit. The field tells it what happens to it, each
// time with its text as the core reads it (digits, a space for an unfilled
// position), and does what the answers say.
class PositionEdit {
public:
    enum class Departure {
        Allowed,  // the focus may go; an edit going on is over
        Refused,  // beep, take the focus back, show kInvalidPositionInput
    };

    // The program put `text` in the field: an edit from now on begins with
    // it, also when the focus came in before it did.
    void Shown(std::string text);

    // The focus came in. After a refused departure, or back from another
    // window, the edit that was going on still is.
    void Entered(std::string text);

    // The user changed the text.
    void Changed() { editing_ = true; }

    // The focus is going to another control of the same window.
    Departure Left(std::string_view text);

    // Esc: the text the field must show again, unedited; none when no edit is
    // going on (the key is then not the field's).
    std::optional<std::string> Undo();

private:
    std::string start_;
    bool editing_ = false;
};

}  // namespace sliverton
