// TForm1: the main window. Its handlers hand the four field texts to the core
// and write back what the core changed.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "GradForm.h"
#include "copy/range_copy.h"
#include "qt_host.h"
#include "window/window_flow.h"

class QFileDialog;
class QLineEdit;
class QTimer;

namespace Ui {
class TForm1;
}

namespace sliverton {
class FileServices;
}

class TForm1 : public TdfsGradientForm, private sliverton::WindowView {
    Q_OBJECT

public:
    static constexpr const char* kOpenDialogTitle =
        "select the file of which to exctract a certain portion..";

    // Creating the window runs FormCreate; an error it raises is shown in the
    // application error box before the window appears.
    TForm1(sliverton::FileServices& files, sliverton::ui::UrlOpener& urls, QWidget* parent = nullptr);
    ~TForm1() override;

    sliverton::ui::QtHost& Host() { return host_; }
    const sliverton::CopyState& State() const { return flow_.State(); }

protected:
    // Closing while a copy runs asks the copy to stop after its block and
    // closes the window once it has returned.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The first paint is followed by the program's icon.
    void paintEvent(QPaintEvent* event) override;
    // A file dropped anywhere on the window becomes the source.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void FormCreate();
    void edSrcFileExit();
    void sbtFileSelectClick();
    void sbtOKClick();
    void sbtCancelClick();
    void sbtAboutClick();
    void adImgGlimClick();
    void adImgTarnClick();
    void Timer1Timer();

private:
    // A name field's text and the bytes of the name it shows. A name that
    // comes from the system (the command line, a drop, the settings file, the
    // probe) need not be text: on POSIX it is any bytes. It reaches the core
    // as those bytes for as long as the field shows it unchanged.
    struct ShownName {
        QString text;
        std::string bytes;
    };
    static void ShowName(QLineEdit* edit, ShownName& kept, const std::string& bytes);
    static std::string NameOf(const QLineEdit* edit, const ShownName& kept);

    // What the handlers' flow reads and writes.
    sliverton::CopyFields ReadFields() override;
    void WriteFields(const sliverton::CopyFields& shown, const sliverton::CopyFields& now) override;
    void FocusDestination() override;
    void CloseLater() override;
    void OpenMakerPage(const char* page);
    // Makes od1, the open dialog behind the folder button, at its first click.
    void MakeOpenDialog();
    void ApplyPixelFonts();
    // Takes a drag or drop that carries addresses; false for anything else.
    bool HandleFileDrag(QEvent* event);

    std::unique_ptr<Ui::TForm1> ui;
    sliverton::FileServices& files_;
    sliverton::ui::UrlOpener& urls_;
    sliverton::ui::QtHost host_;
    sliverton::WindowFlow flow_;
    QTimer* Timer1 = nullptr;
    QFileDialog* od1 = nullptr;
    ShownName srcName_;
    ShownName destName_;
    bool painted_ = false;
};
