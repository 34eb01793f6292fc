#include "progress_line.h"

#include "text/human.h"

namespace sliverton::cli {

namespace {

// The rate is trusted for the time left only after this long.
constexpr double kSettleSeconds = 1.0;
constexpr auto kRedraw = std::chrono::milliseconds(100);

// Always with its decimal, so the line keeps its width as the figures grow.
std::string Size(std::int64_t bytes) { return HumanSize(bytes, SizeDecimals::Always); }

}  // namespace

std::string HumanDuration(double seconds) {
    // Rounded up by hand: std::ceil alone would make every run load the maths library.
    const double t = std::max(seconds, 0.0);
    auto s = static_cast<long long>(t);
    if (static_cast<double>(s) < t) ++s;
    char buf[32];
    if (s < 60)
        std::snprintf(buf, sizeof buf, "%llds", s);
    else if (s < 3600)
        std::snprintf(buf, sizeof buf, "%lldm%02llds", s / 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%lldh%02lldm", s / 3600, s % 3600 / 60);
    return buf;
}

std::string ProgressLine::Text(int percent, std::int64_t written, double elapsed) const {
    std::string text = std::to_string(percent) + "%  " + Size(written) + " of " + Size(total_);
    if (elapsed <= 0) return text;
    const double rate = static_cast<double>(written) / elapsed;
    text += "  " + Size(static_cast<std::int64_t>(rate)) + "/s";
    if (elapsed >= kSettleSeconds && rate > 0 && written < total_)
        text += "  " + HumanDuration(static_cast<double>(total_ - written) / rate) + " left";
    return text;
}

void ProgressLine::Update(int percent, std::int64_t written) {
    const Clock::time_point now = Clock::now();
    if (shown_ && now - drawn_ < kRedraw) return;
    drawn_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Drawn over the last one; the end of the line cleared for a shorter text.
    std::fprintf(out_, "\r%s\033[K", Text(percent, written, elapsed).c_str());
    std::fflush(out_);
    shown_ = true;
}

void ProgressLine::Clear() {
    if (!shown_) return;
    std::fprintf(out_, "\r\033[K");
    std::fflush(out_);
    shown_ = false;
}

}  // namespace sliverton::cli
