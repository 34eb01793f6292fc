#include "start_args.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "errors.h"
#include "platform.h"
#include "range_copy.h"
#include "test_support.h"

namespace sliverton {
namespace {

using test::MakeFile;
using test::RecordingHost;
using test::TempDir;
using test::WriteFile;

// Real files, with the command line the test chooses.
class ArgumentServices : public PosixFileServices {
public:
    explicit ArgumentServices(std::vector<std::string> args) : args_(std::move(args)) {}
    std::vector<std::string> Arguments() override { return args_; }

private:
    std::vector<std::string> args_;
};

// "$T" in a case stands for the temporary folder.
std::string Expand(const std::string& text, const std::string& dir) {
    std::string out = text;
    for (std::size_t at = out.find("$T"); at != std::string::npos; at = out.find("$T", at + dir.size())) {
        out.replace(at, 2, dir);
    }
    return out;
}

// Distinct starting texts, so a field written with "" is told from one left alone.
const CopyFields kUntouched{"(src)", "(dest)", "(from)", "(to)"};

TEST(ApplyStartArgumentsTest, FillsTheFieldsFromTheCommandLineOrTheSavedNames) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool savedNames;
        CopyFields expected;
        bool invalidInteger;
    };
    const Case cases[] = {
        {"no arguments, no settings file", {}, false, {"", "", "(from)", "(to)"}, false},
        {"no arguments, names saved", {}, true, {"saved src.bin", "saved-dest.bin", "(from)", "(to)"}, false},
        {"a file with two offsets",
         {"$T/data.bin", "100", "200"},
         true,
         {"$T/data.bin", "(dest)", "100", "200"},
         false},
        {"a file alone", {"$T/data.bin"}, true, {"$T/data.bin", "(dest)", "(from)", "(to)"}, false},
        {"a file with one offset", {"$T/data.bin", "100"}, true, {"$T/data.bin", "(dest)", "100", ""}, true},
        {"a start that is no number",
         {"$T/data.bin", "abc", "200"},
         true,
         {"$T/data.bin", "(dest)", "abc", "200"},
         true},
        {"an end that is no number",
         {"$T/data.bin", "100", "2x"},
         true,
         {"$T/data.bin", "(dest)", "100", "2x"},
         true},
        {"an empty end", {"$T/data.bin", "100", ""}, true, {"$T/data.bin", "(dest)", "100", ""}, true},
        {"leading blanks convert",
         {"$T/data.bin", " 100", "  200"},
         true,
         {"$T/data.bin", "(dest)", " 100", "  200"},
         false},
        {"a trailing blank does not",
         {"$T/data.bin", "100", "200 "},
         true,
         {"$T/data.bin", "(dest)", "100", "200 "},
         true},
        {"hexadecimal converts",
         {"$T/data.bin", "$64", "0xC8"},
         true,
         {"$T/data.bin", "(dest)", "$64", "0xC8"},
         false},
        {"positions are not checked against each other",
         {"$T/data.bin", "-5", "-9"},
         true,
         {"$T/data.bin", "(dest)", "-5", "-9"},
         false},
        {"an empty start skips the positions",
         {"$T/data.bin", "", "200"},
         true,
         {"$T/data.bin", "(dest)", "(from)", "(to)"},
         false},
        {"a fourth argument is not read",
         {"$T/data.bin", "1", "2", "$T/out.bin"},
         true,
         {"$T/data.bin", "(dest)", "1", "2"},
         false},
        {"the name is taken as given",
         {"$T//data.bin", "1", "2"},
         true,
         {"$T//data.bin", "(dest)", "1", "2"},
         false},
        {"an empty file still counts",
         {"$T/empty.bin", "0", "0"},
         true,
         {"$T/empty.bin", "(dest)", "0", "0"},
         false},
        {"a missing file", {"$T/missing.bin", "100", "200"}, true, kUntouched, false},
        {"a missing file with a bad offset", {"$T/missing.bin", "abc"}, true, kUntouched, false},
        {"a directory", {"$T/sub", "100", "200"}, true, kUntouched, false},
        {"an empty first argument", {"", "100", "200"}, true, kUntouched, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string& t = dir.path();
        MakeFile(dir / "data.bin", 300);
        MakeFile(dir / "empty.bin", 0);
        std::filesystem::create_directory(dir / "sub");
        const std::string ini = dir / "sliverton.ini";
        if (c.savedNames) WriteFile(ini, "[Setup]\nFromName=saved src.bin\nToName=saved-dest.bin\n");

        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(Expand(a, t));
        ArgumentServices services(args);
        RecordingHost host;
        CopyFields fields = kUntouched;

        if (c.invalidInteger) {
            EXPECT_THROW(ApplyStartArguments(fields, host, services, ini), InvalidIntegerError);
            EXPECT_TRUE(host.progress.empty());  // the window keeps its starting position
        } else {
            EXPECT_NO_THROW(ApplyStartArguments(fields, host, services, ini));
            EXPECT_EQ(host.progress, std::vector<int>{0});
        }

        EXPECT_EQ(fields.srcFile, Expand(c.expected.srcFile, t));
        EXPECT_EQ(fields.destFile, Expand(c.expected.destFile, t));
        EXPECT_EQ(fields.from, c.expected.from);
        EXPECT_EQ(fields.to, c.expected.to);
        EXPECT_TRUE(host.notices.empty());
        // Start-up only reads the settings; it never creates the file.
        EXPECT_EQ(test::Exists(ini), c.savedNames);
    }
}

TEST(ApplyStartArgumentsTest, TheErrorNamesTheTextThatFailed) {
    TempDir dir;
    MakeFile(dir / "data.bin", 10);
    ArgumentServices services({dir / "data.bin", "12", "twenty"});
    RecordingHost host;
    CopyFields fields;
    try {
        ApplyStartArguments(fields, host, services, dir / "sliverton.ini");
        FAIL() << "no error";
    } catch (const InvalidIntegerError& e) {
        EXPECT_NE(std::string(e.what()).find("twenty"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace sliverton
