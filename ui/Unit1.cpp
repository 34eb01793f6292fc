#include "Unit1.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QShortcut>
#include <QTimer>
#include <exception>

#include "about_hook.h"
#include "application.h"
#include "os/platform.h"
#include "partition_menu.h"
#include "ui_Unit1.h"
#include "window/about_texts.h"

using sliverton::CopyFields;
using sliverton::ui::Guarded;

namespace {

constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                         Qt::WindowCloseButtonHint;

// How the window takes a dropped file: as a copy or a link, never as a move,
// which would have the file manager delete the file it dragged.
Qt::DropAction FileDropAction(const QDropEvent* event) {
    if (event->possibleActions() & Qt::CopyAction) return Qt::CopyAction;
    if (event->possibleActions() & Qt::LinkAction) return Qt::LinkAction;
    return Qt::IgnoreAction;
}

// A local file's name as the bytes its address spells. A name that is no
// UTF-8 is percent-encoded there byte for byte, and would not survive as text.
std::string LocalFileName(const QUrl& url) {
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (url.host().isEmpty() && QString::fromUtf8(bytes).toUtf8() != bytes) return bytes.toStdString();
    return url.toLocalFile().toStdString();
}

}  // namespace

TForm1::TForm1(sliverton::FileServices& files, sliverton::ui::UrlOpener& urls, QWidget* parent)
    : TdfsGradientForm(parent, kWindowFlags),
      ui(std::make_unique<Ui::TForm1>()),
      files_(files),
      urls_(urls),
      host_(nullptr),
      flow_(*this, host_, files_) {
    ui->setupUi(this);
    host_.SetProgressBar(ui->pBar);
    FixLook(344, 280);
    ApplyPixelFonts();

    // The labels own Alt+C and Alt+O; the buttons keep their underlined letters
    // but must not compete for them. setText registers the letter again, so
    // this follows every setText on these two.
    ui->sbtOK->setShortcut(QKeySequence());
    ui->sbtCancel->setShortcut(QKeySequence());

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10000);

    // A dropped file is the window's: the fields' filter below keeps them from
    // taking it as its address text (HandleFileDrag).
    setAcceptDrops(true);
    // Enter in any field is OK for the keyboard, since the buttons never take
    // the focus and their letters belong to the labels.
    for (QWidget* field : {static_cast<QWidget*>(ui->edSrcFile), static_cast<QWidget*>(ui->edDestFile),
                           static_cast<QWidget*>(ui->spe1), static_cast<QWidget*>(ui->spe2)})
        field->installEventFilter(this);
    auto wire = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    wire(ui->sbtFileSelect, &QToolButton::clicked, &TForm1::sbtFileSelectClick);
    wire(ui->sbtOK, &QToolButton::clicked, &TForm1::sbtOKClick);
    wire(ui->sbtCancel, &QToolButton::clicked, &TForm1::sbtCancelClick);
    wire(ui->sbtAbout, &QToolButton::clicked, &TForm1::sbtAboutClick);
    wire(ui->adImgGlim, &ImageLabel::clicked, &TForm1::adImgGlimClick);
    wire(ui->adImgTarn, &ImageLabel::clicked, &TForm1::adImgTarnClick);
    wire(Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
    sliverton::ui::AddPartitionEntries(
        ui->spe1, ui->spe2, [this] { return NameOf(ui->edSrcFile, srcName_); },
        [this](const std::string& source, const sliverton::PartitionTable& table, int number) {
            flow_.ChoosePartition(source, table, number);
        });
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setObjectName(QStringLiteral("helpKey"));
    wire(help, &QShortcut::activated, &TForm1::sbtAboutClick);
    Timer1->start();
    // In case no paint comes soon: a window started minimised.
    QTimer::singleShot(1000, this, &SlivertonApplication::InstallWindowIcon);

    CentreOnScreen();

    // No event loop runs yet, so nothing else would catch what start-up raises;
    // the box comes up before the window does.
    try {
        FormCreate();
    } catch (const std::exception& e) {
        sliverton::ui::ShowErrorBox(e.what());
    }
}

TForm1::~TForm1() = default;

void TForm1::ApplyPixelFonts() {
    // Sizes in pixels, as designed: the window does not follow the screen's
    // font scaling (the form file can only say points). Full hinting gives the
    // whole-pixel advances the layout was measured with; unhinted, the title
    // comes out three pixels wider than its box.
    auto pixels = [](const QFont& f, int px) { return PixelFont(f, px, QFont::PreferFullHinting); };
    setFont(pixels(font(), 11));
    ui->Label1->setFont(pixels(ui->Label1->font(), 15));
    ui->Label7->setFont(pixels(ui->Label7->font(), 9));
    // Labels placed without a size take the size of their text.
    for (QLabel* l : {ui->Label2, ui->Label3, ui->Label4, ui->Label5}) l->adjustSize();
}

// The core's names are UTF-8 on Windows and bytes on POSIX systems, which Qt
// reads as UTF-8 there too. Bytes that are no UTF-8 are shown with
// replacement characters and kept beside the text.
void TForm1::ShowName(QLineEdit* edit, ShownName& kept, const std::string& bytes) {
    kept.text = QString::fromStdString(bytes);
    kept.bytes = bytes;
    edit->setText(kept.text);
}

std::string TForm1::NameOf(const QLineEdit* edit, const ShownName& kept) {
    const QString text = edit->text();
    // Once the user has changed the text, it is what they typed.
    if (text == kept.text) return kept.bytes;
    return text.toStdString();
}

CopyFields TForm1::ReadFields() {
    CopyFields f;
    f.srcFile = NameOf(ui->edSrcFile, srcName_);
    f.destFile = NameOf(ui->edDestFile, destName_);
    f.from = ui->spe1->FieldText().toStdString();
    f.to = ui->spe2->FieldText().toStdString();
    return f;
}

void TForm1::WriteFields(const CopyFields& shown, const CopyFields& now) {
    // Only what changed: a position read with gaps would lose them on a round trip.
    if (now.srcFile != shown.srcFile) ShowName(ui->edSrcFile, srcName_, now.srcFile);
    if (now.destFile != shown.destFile) ShowName(ui->edDestFile, destName_, now.destFile);
    if (now.from != shown.from) ui->spe1->SetFieldText(QString::fromStdString(now.from));
    if (now.to != shown.to) ui->spe2->SetFieldText(QString::fromStdString(now.to));
}

void TForm1::FocusDestination() { ui->edDestFile->setFocus(Qt::OtherFocusReason); }

void TForm1::CloseLater() { QTimer::singleShot(0, this, &QWidget::close); }

void TForm1::FormCreate() { flow_.Create(); }

void TForm1::edSrcFileExit() { flow_.LeaveSource(); }

void TForm1::MakeOpenDialog() {
    // A file dialog lists, type-checks and watches its folder from the moment
    // it exists, on this thread: made with the window, a start in a folder of
    // thousands of files kept the window from taking keys for seconds. Made
    // here, it opens where it always did (the program never changes its
    // working folder), and, kept, it opens again where the user left it.
    if (od1) return;
    od1 = new QFileDialog(this, QString::fromLatin1(kOpenDialogTitle));
    od1->setObjectName(QStringLiteral("od1"));
    od1->setFileMode(QFileDialog::AnyFile);
    od1->setAcceptMode(QFileDialog::AcceptOpen);
}

void TForm1::sbtFileSelectClick() {
    MakeOpenDialog();
    od1->selectFile(ui->edSrcFile->text());
    if (od1->exec() != QDialog::Accepted) return;
    const QStringList chosen = od1->selectedFiles();
    // The probe waits until the user leaves the field.
    if (!chosen.isEmpty()) ui->edSrcFile->setText(chosen.constFirst());
}

void TForm1::sbtOKClick() { flow_.Ok(); }

void TForm1::sbtCancelClick() { close(); }

void TForm1::sbtAboutClick() { sliverton::ui::ShowAboutWindow(this, urls_); }

void TForm1::OpenMakerPage(const char* page) {
    urls_.Open(QUrl(QString::fromLatin1(sliverton::site::kMakerSite) + QString::fromLatin1(page)));
}

void TForm1::adImgGlimClick() { OpenMakerPage(sliverton::site::kGlimPage); }

void TForm1::adImgTarnClick() { OpenMakerPage(sliverton::site::kTarnPage); }

void TForm1::Timer1Timer() {
    // What the banners are set to, not whether they are on screen: the window
    // may be minimised.
    auto place = [this](const QWidget* w) {
        return sliverton::BannerPlace{w->x(), w->y(), w->isVisibleTo(this)};
    };
    sliverton::BannerPlace glim = place(ui->adImgGlim);
    sliverton::BannerPlace tarn = place(ui->adImgTarn);
    sliverton::SwapBanners(glim, tarn);
    ui->adImgTarn->move(tarn.left, tarn.top);
    ui->adImgGlim->setVisible(glim.visible);
    ui->adImgTarn->setVisible(tarn.visible);
}

void TForm1::paintEvent(QPaintEvent* event) {
    TdfsGradientForm::paintEvent(event);
    // Once this paint is on the screen: the icon is not needed to show the window.
    if (!painted_)
        QMetaObject::invokeMethod(this, &SlivertonApplication::InstallWindowIcon, Qt::QueuedConnection);
    painted_ = true;
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!flow_.CloseRequested()) {
        // A notice the run waits on would hold it up.
        host_.DismissNotices();
        event->ignore();
        return;
    }
    TdfsGradientForm::closeEvent(event);
}

bool TForm1::HandleFileDrag(QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const QMimeData* data = drop->mimeData();
    if (!data || !data->hasUrls() || data->urls().isEmpty()) return false;
    const Qt::DropAction action = FileDropAction(drop);
    if (action == Qt::IgnoreAction) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(action);
    drop->accept();
    if (type != QEvent::Drop) return true;

    // Of several files the first; a local one as its plain path. Anything else
    // is shown as its address and the probe reports it as not found.
    const QUrl url = data->urls().constFirst();
    if (url.isLocalFile())
        ShowName(ui->edSrcFile, srcName_, LocalFileName(url));
    else
        ui->edSrcFile->setText(url.toDisplayString());
    // As when the field is left; after the drop, so the dragging program is
    // not kept waiting while a notice is up.
    QMetaObject::invokeMethod(
        this, [this] { Guarded([this] { edSrcFileExit(); }); }, Qt::QueuedConnection);
    return true;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!HandleFileDrag(event)) TdfsGradientForm::dragEnterEvent(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (!HandleFileDrag(event)) TdfsGradientForm::dragMoveEvent(event);
}

void TForm1::dropEvent(QDropEvent* event) {
    if (!HandleFileDrag(event)) TdfsGradientForm::dropEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched != this && HandleFileDrag(event)) return true;
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // The focus stays where it is, so the source field is not left and
            // not probed: the copy reads the fields as they stand, as on a
            // click. A held key repeating does not start copy after copy.
            if (!key->isAutoRepeat()) Guarded([this] { sbtOKClick(); });
            return true;
        }
    }
    if (watched == ui->edSrcFile && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Another window coming up is no departure, nor is a position field
        // taking back the focus it refused to give up.
        const bool left = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
                          !MaskEdit::TakingFocusBack();
        // The probe may show a notice; it runs once the focus change is complete.
        if (left)
            QMetaObject::invokeMethod(
                this, [this] { Guarded([this] { edSrcFileExit(); }); }, Qt::QueuedConnection);
    }
    return TdfsGradientForm::eventFilter(watched, event);
}
