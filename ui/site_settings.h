// The maker's addresses, in one place. The About window's settings (copyright,
// support mail, vendor page) belong here too.
#pragma once

namespace sliverton::site {

// Root of the maker's web site, with its trailing slash; every page below is
// relative to it.
inline constexpr const char* kMakerSite = "https://www.sliverworks.example/";

// The pages the two banners advertise.
inline constexpr const char* kGlimPage = "dl_glim.htm";
inline constexpr const char* kTarnPage = "dl_tarn.htm";

}  // namespace sliverton::site
