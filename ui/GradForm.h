// TdfsGradientForm: the caption settings both windows carry. Both windows turn
// UseWin98Gradient on, which leaves the caption bar to the window manager; Qt
// gives a client no way to paint the manager's caption bar, so the colour and
// font settings are only kept, for the form files and for whoever reads them.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

class TdfsGradientForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool UseWin98Gradient READ UseWin98Gradient WRITE setUseWin98Gradient)
    Q_PROPERTY(bool UseSystemCaptionFont READ UseSystemCaptionFont WRITE setUseSystemCaptionFont)
    Q_PROPERTY(QColor GradientStopColor READ GradientStopColor WRITE setGradientStopColor)
    Q_PROPERTY(QFont CaptionFont READ CaptionFont WRITE setCaptionFont)

public:
    explicit TdfsGradientForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    bool UseWin98Gradient() const { return useWin98Gradient_; }
    void setUseWin98Gradient(bool on) { useWin98Gradient_ = on; }

    bool UseSystemCaptionFont() const { return useSystemCaptionFont_; }
    void setUseSystemCaptionFont(bool on) { useSystemCaptionFont_ = on; }

    QColor GradientStopColor() const { return gradientStopColor_; }
    void setGradientStopColor(const QColor& c) { gradientStopColor_ = c; }

    QFont CaptionFont() const { return captionFont_; }
    void setCaptionFont(const QFont& f) { captionFont_ = f; }

protected:
    // The look both windows share, as on the classic desktop: a fixed size,
    // the button face as the background, centred on its screen.
    void FixLook(int width, int height);
    void CentreOnScreen();

    // `f` at `px` pixels whatever the screen's font scaling (a form file can
    // only say points), hinted as the window was laid out.
    static QFont PixelFont(QFont f, int px, QFont::HintingPreference hinting);

private:
    bool useWin98Gradient_ = false;
    bool useSystemCaptionFont_ = false;
    QColor gradientStopColor_ = QColor(Qt::black);
    QFont captionFont_;
};
