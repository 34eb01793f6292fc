#include "mask_edit.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>

#include "qt_host.h"

MaskEdit::MaskEdit(QWidget* parent) : QLineEdit(parent) {
    setInputMask(QString::fromLatin1(kPositionMask));
    setMaxLength(static_cast<int>(sliverton::kPositionCount));
    edit_.Shown(FieldText().toStdString());
    connect(this, &QLineEdit::textEdited, this, [this] { edit_.Changed(); });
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
    edit_.Shown(FieldText().toStdString());
    // setText leaves the cursor behind the last position, which scrolls the
    // first digits out of the narrow field.
    setCursorPosition(0);
}

void MaskEdit::focusInEvent(QFocusEvent* event) {
    edit_.Entered(FieldText().toStdString());
    QLineEdit::focusInEvent(event);
}

void MaskEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Another window taking over (the error box among them) is not a departure.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
    if (edit_.Left(FieldText().toStdString()) == sliverton::PositionEdit::Departure::Allowed) {
        setModified(false);
        return;
    }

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
    if (event->key() == Qt::Key_Escape) {
        if (const std::optional<std::string> start = edit_.Undo()) {
            SetFieldText(QString::fromStdString(*start));
            event->accept();
            return;
        }
    }
    if (event->matches(QKeySequence::Paste)) {
        PasteChecked();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool MaskEdit::Takes(const QString& text, int at) {
    if (isReadOnly()) return false;
    if (sliverton::PositionPasteFits(text.toStdString(), static_cast<std::size_t>(at))) return true;
    QApplication::beep();
    return false;
}

void MaskEdit::PasteChecked(QClipboard::Mode mode) {
    const QString text = QGuiApplication::clipboard()->text(mode);
    if (Takes(text, hasSelectedText() ? selectionStart() : cursorPosition())) insert(text);
}

void MaskEdit::CheckPasteOf(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        if (action->text().section(QLatin1Char('\t'), 0, 0) !=
            QCoreApplication::translate("QLineEdit", "&Paste"))
            continue;
        action->disconnect(this);
        connect(action, &QAction::triggered, this, [this] { PasteChecked(); });
    }
}

void MaskEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the selection where the system has one.
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        deselect();
        PasteChecked(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void MaskEdit::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data && data->hasText() && !Takes(data->text(), cursorPositionAt(event->position().toPoint()))) {
        event->ignore();
        return;
    }
    QLineEdit::dropEvent(event);
}
