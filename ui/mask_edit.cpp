#include "mask_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>

#include "qt_host.h"

MaskEdit::MaskEdit(QWidget* parent) : QLineEdit(parent) {
    setInputMask(QString::fromLatin1(kPositionMask));
    setMaxLength(20);
    textOnEntry_ = FieldText();
}

QString MaskEdit::FieldText() const {
    QString text = displayText();
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return text;
}

void MaskEdit::SetFieldText(const QString& text) {
    if (text.startsWith(QLatin1Char(' '))) {
        // setText would drop the leading gap and shift the digits left.
        setText(QString());
        setCursorPosition(1);
        insert(text.mid(1));
    } else {
        setText(text);
    }
    setModified(false);
    // setText leaves the cursor behind the last position, which scrolls the
    // first digits out of the narrow field.
    setCursorPosition(0);
}

void MaskEdit::focusInEvent(QFocusEvent* event) {
    // Coming back after a refusal or from another window, the edit is still going.
    if (!isModified()) textOnEntry_ = FieldText();
    QLineEdit::focusInEvent(event);
}

void MaskEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Another window taking over (the error box among them) is not a departure.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
    if (!isModified() || hasAcceptableInput()) return;

    QApplication::beep();
    takingFocusBack_ = true;
    // A focus change can't be vetoed from inside it: take the focus back once it
    // has completed, so the other widget gets its focus-in before its focus-out.
    QTimer::singleShot(0, this, [this] {
        setFocus(Qt::OtherFocusReason);
        takingFocusBack_ = false;
        sliverton::ui::ShowErrorBox(kInvalidInputMessage);
    });
}

void MaskEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && isModified()) {
        SetFieldText(textOnEntry_);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
