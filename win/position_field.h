// A position field: twenty digit positions, "_" where none is filled. Typed
// and pasted digits overwrite the positions from the caret on; Backspace and
// Delete empty them again; nothing but digits gets in. Any text set on it
// is shown in that form.
#pragma once

#include <windows.h>

#include <string>

namespace sliverton::win {

inline constexpr int kPositions = 20;

// Gives an edit control a position field's editing.
void MakePositionField(HWND edit);

// The digits, with every unfilled position as a space.
std::string PositionText(HWND edit);

bool FirstPositionFilled(HWND edit);

}  // namespace sliverton::win
