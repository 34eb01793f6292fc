#include "start_args.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "errors.h"
#include "fake_files.h"
#include "platform.h"
#include "range_copy.h"
#include "test_support.h"

namespace sliverton {
namespace {

using test::Expand;
using test::FakeFiles;
using test::MakeFile;
using test::RecordingHost;
using test::TempDir;
using test::WriteFile;

// Distinct starting texts, so a field written with "" is told from one left alone.
const CopyFields kUntouched{"(src)", "(dest)", "(from)", "(to)"};

TEST(ApplyStartArgumentsTest, FillsTheFieldsFromTheCommandLineOrTheSavedNames) {
    enum Result { Filled, Slice, Refused };  // Slice: both positions given; Refused: the error
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool savedNames;
        CopyFields expected;
        Result result;
    };
    const Case cases[] = {
        {"no arguments, no settings file", {}, false, {"", "", "(from)", "(to)"}, Filled},
        {"no arguments, names saved",
         {},
         true,
         {"saved src.bin", "saved-dest.bin", "(from)", "(to)"},
         Filled},
        {"a file with two offsets",
         {"$T/data.bin", "100", "200"},
         true,
         {"$T/data.bin", "(dest)", "100", "200"},
         Slice},
        {"a file alone", {"$T/data.bin"}, true, {"$T/data.bin", "(dest)", "(from)", "(to)"}, Filled},
        {"a file with one offset",
         {"$T/data.bin", "100"},
         true,
         {"$T/data.bin", "(dest)", "100", ""},
         Refused},
        {"a start that is no number",
         {"$T/data.bin", "abc", "200"},
         true,
         {"$T/data.bin", "(dest)", "abc", "200"},
         Refused},
        {"an end that is no number",
         {"$T/data.bin", "100", "2x"},
         true,
         {"$T/data.bin", "(dest)", "100", "2x"},
         Refused},
        {"a good start is shown as its value beside a bad end",
         {"$T/data.bin", "0x10", "2x"},
         true,
         {"$T/data.bin", "(dest)", "16", "2x"},
         Refused},
        {"an empty end", {"$T/data.bin", "100", ""}, true, {"$T/data.bin", "(dest)", "100", ""}, Refused},
        {"a trailing blank does not convert",
         {"$T/data.bin", "100", "200 "},
         true,
         {"$T/data.bin", "(dest)", "100", "200 "},
         Refused},
        // The fields hold digits alone: any other spelling is shown as its value.
        {"leading blanks",
         {"$T/data.bin", " 100", "  200"},
         true,
         {"$T/data.bin", "(dest)", "100", "200"},
         Slice},
        {"hexadecimal", {"$T/data.bin", "$64", "0xC8"}, true, {"$T/data.bin", "(dest)", "100", "200"}, Slice},
        {"hexadecimal with digits only",
         {"$T/data.bin", "0x100", "$20"},
         true,
         {"$T/data.bin", "(dest)", "256", "32"},
         Slice},
        {"a plus sign", {"$T/data.bin", "+7", "+0x9"}, true, {"$T/data.bin", "(dest)", "7", "9"}, Slice},
        {"minus zero", {"$T/data.bin", "-0", "5"}, true, {"$T/data.bin", "(dest)", "0", "5"}, Slice},
        {"leading zeros that fit are kept",
         {"$T/data.bin", "00100", "00000000000000000200"},
         true,
         {"$T/data.bin", "(dest)", "00100", "00000000000000000200"},
         Slice},
        {"more digits than the field has",
         {"$T/data.bin", "000000000000000000000100", "0000000000000000000009223372036854775807"},
         true,
         {"$T/data.bin", "(dest)", "100", "9223372036854775807"},
         Slice},
        {"twenty digits above the largest value",
         {"$T/data.bin", "1", "99999999999999999999"},
         true,
         {"$T/data.bin", "(dest)", "1", "99999999999999999999"},
         Refused},
        {"positions are not checked against each other",
         {"$T/data.bin", "9", "5"},
         true,
         {"$T/data.bin", "(dest)", "9", "5"},
         Slice},
        // A negative position fills neither field.
        {"a negative start",
         {"$T/data.bin", "-5", "200"},
         true,
         {"$T/data.bin", "(dest)", "(from)", "(to)"},
         Refused},
        {"a negative end",
         {"$T/data.bin", "5", "-0x200"},
         true,
         {"$T/data.bin", "(dest)", "(from)", "(to)"},
         Refused},
        {"an empty start skips the positions",
         {"$T/data.bin", "", "200"},
         true,
         {"$T/data.bin", "(dest)", "(from)", "(to)"},
         Filled},
        {"a fourth argument is not read",
         {"$T/data.bin", "1", "2", "$T/out.bin"},
         true,
         {"$T/data.bin", "(dest)", "1", "2"},
         Slice},
        {"the name is taken as given",
         {"$T//data.bin", "1", "2"},
         true,
         {"$T//data.bin", "(dest)", "1", "2"},
         Slice},
        {"an empty file still counts",
         {"$T/empty.bin", "0", "0"},
         true,
         {"$T/empty.bin", "(dest)", "0", "0"},
         Slice},
        {"a missing file", {"$T/missing.bin", "100", "200"}, true, kUntouched, Filled},
        {"a missing file with a bad offset", {"$T/missing.bin", "abc"}, true, kUntouched, Filled},
        {"a directory", {"$T/sub", "100", "200"}, true, kUntouched, Filled},
        {"an empty first argument", {"", "100", "200"}, true, kUntouched, Filled},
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
        auto services = FakeFiles::WithArguments(args);
        RecordingHost host;
        CopyFields fields = kUntouched;

        if (c.result == Refused) {
            EXPECT_THROW(ApplyStartArguments(fields, host, services, ini), InvalidIntegerError);
            EXPECT_TRUE(host.progress.empty());  // the window keeps its starting position
        } else {
            bool slice = false;
            EXPECT_NO_THROW(slice = ApplyStartArguments(fields, host, services, ini));
            EXPECT_EQ(slice, c.result == Slice);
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
    struct Case {
        std::vector<std::string> positions;
        std::string message;
    };
    const Case cases[] = {
        {{"12", "twenty"}, "'twenty' is not a valid integer value"},
        {{"-5", "200"}, "'-5' is not a valid position: a position can't be negative"},
        {{"5", "-0x200"}, "'-0x200' is not a valid position: a position can't be negative"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        MakeFile(dir / "data.bin", 10);
        auto services = FakeFiles::WithArguments({dir / "data.bin", c.positions[0], c.positions[1]});
        RecordingHost host;
        CopyFields fields;
        try {
            ApplyStartArguments(fields, host, services, dir / "sliverton.ini");
            ADD_FAILURE() << "no error for " << c.positions[1];
        } catch (const InvalidIntegerError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace sliverton
