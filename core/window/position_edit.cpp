#include "window/position_edit.h"

#include <utility>

namespace sliverton {

namespace {

bool FirstPositionFilled(std::string_view text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

}  // namespace

bool PositionPasteFits(std::string_view text, std::size_t at) {
    if (text.empty() || at > kPositionCount || text.size() > kPositionCount - at) return false;
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

void PositionEdit::Shown(std::string text) {
    start_ = std::move(text);
    editing_ = false;
}

void PositionEdit::Entered(std::string text) {
    if (!editing_) start_ = std::move(text);
}

PositionEdit::Departure PositionEdit::Left(std::string_view text) {
    if (editing_ && !FirstPositionFilled(text)) return Departure::Refused;
    editing_ = false;
    return Departure::Allowed;
}

std::optional<std::string> PositionEdit::Undo() {
    if (!editing_) return std::nullopt;
    editing_ = false;
    return start_;
}

}  // namespace sliverton
