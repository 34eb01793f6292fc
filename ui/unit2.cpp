#include "unit2.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHideEvent>
#include <QPointer>

#include "qt_host.h"
#include "ui_unit2.h"
#include "version.h"
#include "window/about_texts.h"

namespace {

// A title bar and nothing else: no system menu, no close, minimise or
// maximise box. Qt::Dialog keeps it above its owner and out of the task bar.
constexpr Qt::WindowFlags kWindowFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

QString Latin1(const char* s) { return QString::fromLatin1(s); }

}  // namespace

TfrmAbout::TfrmAbout(sliverton::ui::UrlOpener& urls, QWidget* owner)
    : TdfsGradientForm(owner, kWindowFlags), ui(std::make_unique<Ui::TfrmAbout>()), urls_(urls) {
    ui->setupUi(this);
    FixLook(349, 171);

    // The form file shows the designer a version; the window says the one it
    // was built as.
    ui->lblV->setText(
        QStringLiteral("Version %1.%2").arg(SLIVERTON_VERSION_MAJOR).arg(SLIVERTON_VERSION_MINOR));
    ui->Label3->setText(Latin1(sliverton::site::kCopyright));
    ui->lblURL->setText(Latin1(sliverton::site::kWebText));
    ui->lblMail->setText(Latin1(sliverton::site::kSupportMail));
    // A bevel that is a top line only: the line takes the two rows at the top
    // of its box, not the middle a QFrame line is drawn in.
    ui->Bevel3->setContentsMargins(0, 0, 0, ui->Bevel3->height() - 2);
    ApplyPixelFonts();

    // The links are reached with Tab and pressed with Enter or Space. The
    // window itself holds the focus when it opens, so Enter pressed out of
    // habit starts no browser.
    SetLinksFocusable(true);
    setTabOrder(ui->lblURL, ui->lblMail);
    setTabOrder(ui->lblMail, ui->imgBadge);
    setFocus();
    ui->lblURL->setAccessibleDescription(Latin1(sliverton::site::kWebAddress));
    ui->lblMail->setAccessibleDescription(Latin1(sliverton::site::kSupportMail));
    ui->imgBadge->setAccessibleDescription(Latin1(sliverton::site::kVendorPage));

    connect(ui->lblURL, &ImageLabel::clicked, this, &TfrmAbout::lblURLClick);
    connect(ui->lblMail, &ImageLabel::clicked, this, &TfrmAbout::lblMailClick);
    connect(ui->imgBadge, &ImageLabel::clicked, this, &TfrmAbout::imgBadgeClick);
    // No label here competes for Alt+O, so unlike the main window's buttons
    // this one keeps its access key.
    connect(ui->sbtOK, &QToolButton::clicked, this, &TfrmAbout::sbtOKClick);

    CentreOnScreen();
}

TfrmAbout::~TfrmAbout() {
    // Destroyed with its owner while still shown: let ShowModal return.
    if (modalLoop_) modalLoop_->quit();
}

void TfrmAbout::ApplyPixelFonts() {
    // Sizes in pixels, as designed, whatever the screen's font scaling. Unlike
    // the main window the texts here go unhinted: hinting rounds every Tahoma
    // advance up, and the second line of the description and the "email:"
    // label then outgrow the boxes they were laid out in.
    auto pixels = [](const QFont& f, int px) { return PixelFont(f, px, QFont::PreferNoHinting); };
    setFont(pixels(font(), 11));
    ui->Label1->setFont(pixels(ui->Label1->font(), 21));
    for (QLabel* l : {ui->lblURL, ui->lblMail}) l->setFont(pixels(l->font(), 11));
    // Labels placed without a size take the size of their text.
    for (QLabel* l : {ui->lblC, ui->Label5, ui->Label6}) l->adjustSize();
    // The badge takes the size of its picture.
    ui->imgBadge->resize(ui->imgBadge->pixmap().size());
}

void TfrmAbout::ShowModal() {
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    modalLoop_ = &loop;
    QPointer<TfrmAbout> self(this);
    show();
    loop.exec(QEventLoop::DialogExec);
    if (self) modalLoop_ = nullptr;
}

void TfrmAbout::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        event->ignore();
        return;
    }
    TdfsGradientForm::closeEvent(event);
}

void TfrmAbout::hideEvent(QHideEvent* event) {
    // A spontaneous hide is the window manager minimising or unmapping it; the
    // window is still open.
    if (!event->spontaneous()) {
        // An activation that arrives after the window has closed must not
        // hand the focus to a link nobody sees.
        SetLinksFocusable(false);
        if (modalLoop_) modalLoop_->quit();
    }
    TdfsGradientForm::hideEvent(event);
}

void TfrmAbout::SetLinksFocusable(bool focusable) {
    for (ImageLabel* link : {ui->lblURL, ui->lblMail, ui->imgBadge})
        link->setFocusPolicy(focusable ? Qt::TabFocus : Qt::NoFocus);
}

void TfrmAbout::lblURLClick() { urls_.Open(QUrl(Latin1(sliverton::site::kWebAddress))); }

void TfrmAbout::lblMailClick() {
    urls_.Open(QUrl(QStringLiteral("mailto:") + Latin1(sliverton::site::kSupportMail)));
}

void TfrmAbout::imgBadgeClick() { urls_.Open(QUrl(Latin1(sliverton::site::kVendorPage))); }

void TfrmAbout::sbtOKClick() {
    closing_ = true;
    close();
    closing_ = false;
}
