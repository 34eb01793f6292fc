#include "GradForm.h"

TdfsGradientForm::TdfsGradientForm(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    captionFont_.setFamily(QStringLiteral("Tahoma"));
    captionFont_.setPixelSize(11);
    captionFont_.setBold(true);
}
