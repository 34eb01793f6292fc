// A picture or text that reports clicks, like a banner, a badge or a link.
// Given a focus policy, it is also reached by Tab and pressed with Enter or
// Space, and shows a focus frame.
#pragma once

#include <QLabel>

class ImageLabel : public QLabel {
    Q_OBJECT

public:
    explicit ImageLabel(QWidget* parent = nullptr);

signals:
    // A left press and release both inside the picture.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool pressed_ = false;
};
