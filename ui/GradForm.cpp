/*
 * Gives derived windows their fixed size, background, centring and pixel fonts; CentreOnScreen
 * reads the current size, so FixLook comes first.
 */
#include "GradForm.h"

#include <QPalette>
#include <QScreen>
#include <QStyle>

TdfsGradientForm::TdfsGradientForm(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    captionFont_.setFamily(QStringLiteral("Tahoma"));
    captionFont_.setPixelSize(11);
    captionFont_.setBold(true);
}

void TdfsGradientForm::FixLook(int width, int height) {
    setFixedSize(width, height);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
}

void TdfsGradientForm::CentreOnScreen() {
    // Without a screen the window stays put; 344 by 280 in a 1920 by 1040 area lands at 788, 380.
    if (const QScreen* s = screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), s->availableGeometry()));
}

QFont TdfsGradientForm::PixelFont(QFont f, int px, QFont::HintingPreference hinting) {
    // `f` is a copy, so the caller's font is unchanged.
    f.setPixelSize(px);
    f.setHintingPreference(hinting);
    return f;
}
