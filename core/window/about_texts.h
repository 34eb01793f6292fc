// The maker's addresses and the About window's texts, in one place.
#pragma once

namespace sliverton::site {

// Root of the maker's web site, with its trailing slash; every page below is
// relative to it.
inline constexpr const char* kMakerSite = "https://www.sliverworks.example/";

// The pages the two banners advertise.
inline constexpr const char* kGlimPage = "dl_glim.htm";
inline constexpr const char* kTarnPage = "dl_tarn.htm";

// The About window. Its two link labels are sized for these texts (109 and
// 125 pixels), so a longer address needs the form widened.
inline constexpr const char* kCopyright = "2024-2026 Sliverworks";
// What the web label shows, and where a click on it leads.
inline constexpr const char* kWebText = "sliverworks.example";
inline constexpr const char* kWebAddress = kMakerSite;
// Shown as it is; a click starts a mail to it.
inline constexpr const char* kSupportMail = "hi@sliverworks.example";
// Where the tool vendor's badge leads.
inline constexpr const char* kVendorPage = "https://www.brambleforge.example/cpp20/";

}  // namespace sliverton::site
