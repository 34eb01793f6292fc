// The window's copy path as a user drives it: the real TForm1 with its Qt host,
// shown (offscreen in the bench), the source and offsets taken from the
// command line as the program does at start, the destination typed in, OK
// clicked. Besides the copy it checks what the user sees meanwhile: the bar
// ends at the right value, and the window keeps repainting: every paint event
// of the window's widgets is stamped, and a 10 ms timer asks for a repaint of
// one pixel, so a pump that stops serving events shows as a long gap.
//
// usage: window_copy_bench [options] SOURCE FROM TO DESTINATION
//   --pump-interval MS  changes the host's pump gating, to show what the repaint
//                       check catches: 200 makes the window stall for 200 ms at a time
//   --slow-medium       a source on a slow medium: instead of the repaint gap, the
//                       10 ms timer's longest gap is checked (see the next two)
//   --tick-gap MS       the longest gap allowed between ticks after the first second (60)
//   --first-gap MS      the same within the first second (250)
//   --bar-values N      the least number of distinct values the bar must take (0)
//   --repaint-gap MS    the longest gap allowed between repaints (50); writing into a
//                       real disk, the kernel may hold one write back for longer
// Exit status 0 when the copy succeeded with the expected count, the bar shows
// the expected percentage, and the gaps stay within their limits (without
// --slow-medium: no gap between repaints above --repaint-gap); 2 when a gap over
// its limit is all that is wrong (a time: a busy machine can cause it); 1 for a
// wrong outcome.
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Unit1.h"
#include "application.h"
#include "os/platform.h"
#include "qt_host.h"

namespace {

double longestGapAllowedMs = 50.0;

class NoUrls : public sliverton::ui::UrlOpener {
public:
    void Open(const QUrl&) override {}
};

// Stamps the paint events of one window: all of them, and those of one widget.
class PaintStamps : public QObject {
public:
    PaintStamps(QWidget* window, QWidget* widget, const QElapsedTimer& clock)
        : window_(window), widget_(widget), clock_(clock) {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::Paint || !receiver->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(receiver);
        if (w->window() != window_) return false;
        const qint64 now = clock_.nsecsElapsed();
        window.push_back(now);
        if (w == widget_) widget.push_back(now);
        return false;
    }
    std::vector<qint64> window, widget;

private:
    QWidget* window_;
    QWidget* widget_;
    const QElapsedTimer& clock_;
};

// The longest stretch in [from, to] without a stamp, in milliseconds.
double LongestGapMs(const std::vector<qint64>& stamps, qint64 from, qint64 to) {
    qint64 last = from, longest = 0;
    for (qint64 s : stamps) {
        if (s < from || s > to) continue;
        longest = std::max(longest, s - last);
        last = s;
    }
    longest = std::max(longest, to - last);
    return static_cast<double>(longest) / 1e6;
}

long CountIn(const std::vector<qint64>& stamps, qint64 from, qint64 to) {
    return std::count_if(stamps.begin(), stamps.end(), [&](qint64 s) { return s >= from && s <= to; });
}

}  // namespace

int main(int argc, char** argv) {
    long pumpIntervalMs = -1;
    bool slowMedium = false;
    double tickGapMs = 60, firstGapMs = 250;
    long barValuesWanted = 0;
    int arg = 1;
    for (; arg + 1 < argc && std::string(argv[arg]).rfind("--", 0) == 0; ++arg) {
        const std::string option = argv[arg];
        if (option == "--slow-medium") {
            slowMedium = true;
            continue;
        }
        const char* value = argv[++arg];
        if (option == "--pump-interval")
            pumpIntervalMs = std::atol(value);
        else if (option == "--tick-gap")
            tickGapMs = std::atof(value);
        else if (option == "--first-gap")
            firstGapMs = std::atof(value);
        else if (option == "--repaint-gap")
            longestGapAllowedMs = std::atof(value);
        else if (option == "--bar-values")
            barValuesWanted = std::atol(value);
        else
            arg = argc;  // an unknown option: the usage below
    }
    if (argc - arg != 4) {
        std::fprintf(stderr, "usage: window_copy_bench [options] SOURCE FROM TO DESTINATION\n");
        return 64;
    }
    char* program = argv[0];
    argv += arg - 1;
    argv[0] = program;
    argc = 5;
    const std::string source = argv[1], destination = argv[4];
    const long long from = std::atoll(argv[2]), to = std::atoll(argv[3]);
    struct stat st;
    if (::stat(source.c_str(), &st) != 0) {
        std::fprintf(stderr, "window_copy_bench: no %s\n", source.c_str());
        return 64;
    }
    const long long expectedBytes = std::clamp<long long>(st.st_size - from, 0, to - from);
    const int expectedPercent = static_cast<int>(static_cast<long double>(expectedBytes) /
                                                 static_cast<long double>(to - from) * 100.0L);

    int appArgc = 1;
    SlivertonApplication app(appArgc, argv);
    // The program's own start-up step fills the source and both offsets.
    char* startArgs[] = {argv[0], argv[1], argv[2], argv[3]};
    sliverton::PosixFileServices files(4, startArgs);
    NoUrls urls;
    TForm1 form(files, urls);

    if (pumpIntervalMs >= 0) form.Host().SetPumpInterval(std::chrono::milliseconds(pumpIntervalMs));
    std::vector<std::string> notices;
    QElapsedTimer clock;
    // When the bar reached its last value and when the outcome came: between
    // them the target is flushed to its medium, with the bar standing still.
    qint64 barFinal = -1, outcomeAt = -1;
    form.Host().SetNoticeFunction([&](const QString& caption, const QString& text, sliverton::NoticeIcon) {
        if (outcomeAt < 0) outcomeAt = clock.nsecsElapsed();
        notices.push_back((caption + " " + text).toStdString());
    });

    auto* dest = form.findChild<QLineEdit*>(QStringLiteral("edDestFile"));
    auto* ok = form.findChild<QToolButton*>(QStringLiteral("sbtOK"));
    auto* bar = form.findChild<QProgressBar*>(QStringLiteral("pBar"));
    if (!dest || !ok || !bar) {
        std::fprintf(stderr, "window_copy_bench: the window has no edDestFile, sbtOK or pBar\n");
        return 70;
    }
    dest->setText(QString::fromStdString(destination));

    clock.start();
    // What the copy itself repaints (the bar as its value moves), and, to see
    // that other repaints still get served, a 10 ms timer that asks for one of
    // its own (one pixel, to add next to nothing to the copy's time).
    PaintStamps paints(&form, bar, clock);
    std::vector<int> barValues;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
        if (std::find(barValues.begin(), barValues.end(), v) == barValues.end()) barValues.push_back(v);
        if (v == expectedPercent && barFinal < 0) barFinal = clock.nsecsElapsed();
    });
    std::vector<qint64> ticks;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        ticks.push_back(clock.nsecsElapsed());
        form.update(0, 0, 1, 1);
    });

    qint64 started = 0, finished = 0;
    form.show();
    QTimer::singleShot(0, [&] {
        heartbeat.start();
        started = clock.nsecsElapsed();
        ok->click();  // returns when the copy has ended
        finished = clock.nsecsElapsed();
        heartbeat.stop();
        app.quit();
    });
    app.exec();

    const double seconds = static_cast<double>(finished - started) / 1e9;
    const double windowGap = LongestGapMs(paints.window, started, finished);
    const double tickGap = LongestGapMs(ticks, started, finished);
    const qint64 settled = std::min(finished, started + 1000000000);
    const double firstTickGap = LongestGapMs(ticks, started, settled);
    const double laterTickGap = settled < finished ? LongestGapMs(ticks, settled, finished) : 0.0;
    const std::string expectedNotice =
        "Succeeded. " + std::to_string(expectedBytes) + " bytes have been written.";
    const double barStillMs =
        barFinal >= 0 && outcomeAt >= barFinal ? static_cast<double>(outcomeAt - barFinal) / 1e6 : 0.0;
    std::printf(
        "copy %.3f s in the OK handler; bar at %d (expected %d), repainted %ld times; window repainted %ld "
        "times, longest gap %.1f ms; 10 ms timer %ld ticks, longest gap %.1f ms; bar at its last value "
        "%.1f ms before the outcome; notice: %s\n",
        seconds, bar->value(), expectedPercent, CountIn(paints.widget, started, finished),
        CountIn(paints.window, started, finished), windowGap, CountIn(ticks, started, finished), tickGap,
        barStillMs, notices.empty() ? "(none)" : notices.back().c_str());
    if (slowMedium)
        std::printf(
            "slow medium: longest tick gap %.1f ms in the first second, %.1f ms after it; bar took %zu "
            "distinct values\n",
            firstTickGap, laterTickGap, barValues.size());

    bool ok_ = true, inTime = true;
    if (notices != std::vector<std::string>{expectedNotice}) {
        std::fprintf(stderr, "window_copy_bench: expected the single notice \"%s\"\n",
                     expectedNotice.c_str());
        ok_ = false;
    }
    if (bar->value() != expectedPercent) {
        std::fprintf(stderr, "window_copy_bench: the bar shows %d, expected %d\n", bar->value(),
                     expectedPercent);
        ok_ = false;
    }
    if (slowMedium) {
        if (firstTickGap > firstGapMs || laterTickGap > tickGapMs) {
            std::fprintf(stderr, "window_copy_bench: the 10 ms timer went %.1f / %.1f ms without a tick\n",
                         firstTickGap, laterTickGap);
            inTime = false;
        }
        if (static_cast<long>(barValues.size()) < barValuesWanted) {
            std::fprintf(stderr, "window_copy_bench: the bar took %zu values, expected %ld at least\n",
                         barValues.size(), barValuesWanted);
            ok_ = false;
        }
    } else if (windowGap > longestGapAllowedMs) {
        std::fprintf(stderr, "window_copy_bench: the window went %.1f ms without a repaint\n", windowGap);
        inTime = false;
    }
    return !ok_ ? 1 : !inTime ? 2 : 0;
}
