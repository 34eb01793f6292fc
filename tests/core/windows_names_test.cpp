#include "text/windows_names.h"

#include <gtest/gtest.h>

namespace sliverton {
namespace {

TEST(WindowsDeviceNameTest, TellsDeviceNamesFromFileNames) {
    struct Case {
        const char* path;
        bool device;
    };
    const Case cases[] = {
        // Each device, in any case, bare or with an extension.
        {"con", true},
        {"PRN", true},
        {"Aux", true},
        {"nul", true},
        {"aux.txt", true},
        {"con.txt", true},
        {"com1.bin", true},
        {"COM9", true},
        {"com0", true},
        {"lpt1", true},
        {"LPT0.log", true},
        {"nul.tar.gz", true},
        // Trailing dots and blanks, and blanks before the extension, are dropped.
        {"nul.", true},
        {"aux..", true},
        {"aux  ", true},
        {"com1 .bin", true},
        {"prn . txt", true},
        // Only the last component counts, after a folder or a drive; a stream follows it.
        {"C:\\work\\aux.txt", true},
        {"sub/nul", true},
        {"C:con", true},
        {"aux:stream", true},
        {"aux\\file.bin", false},
        {"C:\\nul\\x", false},
        // The superscript digits count as digits.
        {"com\xC2\xB9.bin", true},
        {"LPT\xC2\xB3", true},
        {"com\xC2\xB4", false},
        // Names that only look like devices.
        {"auxiliary.txt", false},
        {"console", false},
        {"com", false},
        {"com10", false},
        {"lpt", false},
        {"comx", false},
        {"null", false},
        {".nul", false},
        {"nul-1.bin", false},
        {"my aux.txt", false},
        {"", false},
        {"C:", false},
        {"C:\\", false},
        {"data.bin", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsWindowsDeviceName(c.path), c.device) << "'" << c.path << "'";
}

}  // namespace
}  // namespace sliverton
