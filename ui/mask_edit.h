// A position field: twenty digit positions, the first one required, unfilled
// positions shown as "_". Its edit follows the core's PositionEdit.
#pragma once

#include <QClipboard>
#include <QLineEdit>

#include "window/position_edit.h"

class QMenu;

class MaskEdit : public QLineEdit {
    Q_OBJECT

public:
    // Qt's mask letters: 9 a required digit, 0 an optional one.
    static constexpr const char* kPositionMask = "90000000000000000000;_";
    static constexpr const char* kInvalidInputMessage = sliverton::kInvalidPositionInput;

    explicit MaskEdit(QWidget* parent = nullptr);

    // The digits with every unfilled position as a space.
    QString FieldText() const;

    // Puts a text back as it reads, gaps included, and marks it unedited.
    void SetFieldText(const QString& text);

    // The clipboard's paste, taken only when it is digits that fit from the
    // cursor on (see PositionPasteFits); otherwise a beep and no change.
    void PasteChecked(QClipboard::Mode mode = QClipboard::Clipboard);

    // Has the menu's Paste entry paste the way the keys do.
    void CheckPasteOf(QMenu* menu);

    // True from a refused departure until the focus is back in the field, so
    // the widget the focus briefly went to can tell it was never really entered.
    static bool TakingFocusBack() { return takingFocusBack_; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool Takes(const QString& text, int at);

    sliverton::PositionEdit edit_;
    static inline bool takingFocusBack_ = false;
};
