// A position field: twenty digit positions, "_" where none is filled. Typed
// and pasted digits overwrite the positions from the caret on; Backspace and
// Delete empty them again; nothing but digits gets in. Any text set on it
// is shown in that form and is where an edit begins. Its edit follows the
// core's PositionEdit.
#pragma once

#include <windows.h>

#include <string>

#include "window/position_edit.h"

namespace sliverton::win {

inline constexpr int kPositions = static_cast<int>(kPositionCount);

// Gives an edit control a position field's editing.
void MakePositionField(HWND edit);

// The digits, with every unfilled position as a space.
std::string PositionText(HWND edit);

// The focus is going from the field to another control of its window.
PositionEdit::Departure LeavePositionField(HWND edit);

// Esc in the field: false when no edit was going on and the key is not the field's.
bool UndoPositionEdit(HWND edit);

}  // namespace sliverton::win
