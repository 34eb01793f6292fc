// Where the main window's About button leads.
#pragma once

class QWidget;

namespace sliverton::ui {

class UrlOpener;

// Opens the About window, modal, owned by `owner`, and returns once it has
// closed. Its links go through `urls`.
void ShowAboutWindow(QWidget* owner, UrlOpener& urls);

}  // namespace sliverton::ui
