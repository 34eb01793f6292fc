/*
 * Checks how the start-up arguments, or the names saved in the settings file, end up in the four
 * text fields, and what the caller is told. ApplyStartArguments has three outcomes here: it
 * returns true when both positions are given, returns false when there is no slice to show, or
 * throws InvalidIntegerError for positions it refuses. Both tests are tables that run one call per
 * case against a faked argument list, a recording host and a temporary folder. The first compares
 * the fields and the host's records after the call, the second the exact text of the error.
 */
#include "window/start_args.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "copy/range_copy.h"
#include "fake_files.h"
#include "os/errors.h"
#include "os/platform.h"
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

// An expected "(from)" means the field was never written, while "" means it was cleared. With no
// arguments and no settings file, for instance, both file names become "" and both positions keep
// their starting text. Saved names count only when there are no arguments: a first argument that
// names a missing file leaves all four fields alone, although names are saved.
TEST(ApplyStartArgumentsTest, FillsTheFieldsFromTheCommandLineOrTheSavedNames) {
    // Filled stands for a return of false, which includes the cases where no field is written at
    // all, such as a missing file.
    enum Result { Filled, Slice, Refused };  // Slice: both positions given; Refused: the error
    // "$T" in the arguments and in the expected file names stands for the case's own folder, whose
    // path is known only once the case runs. The expected positions are compared as they stand.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool savedNames;
        CopyFields expected;
        Result result;
    };
    // A "+" on the second position counts from the first: 1MiB is 1048576, and 512K more is
    // 524288, which gives 1572864. Likewise 1kB is 1000 and 0x10K is 16 * 1024 = 16384, which
    // gives 17384. On the first position "+" is only a sign, so "+7" is 7.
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
        // Read as the command line reads them: units, hexadecimal, "+LENGTH" for
        // the end, blanks around ignored; shown as their values in decimal.
        {"units and a length",
         {"$T/data.bin", "1MiB", "+512K"},
         true,
         {"$T/data.bin", "(dest)", "1048576", "1572864"},
         Slice},
        {"units at both ends",
         {"$T/data.bin", "1MiB", "2MiB"},
         true,
         {"$T/data.bin", "(dest)", "1048576", "2097152"},
         Slice},
        {"a length from the start",
         {"$T/data.bin", "10", "+100"},
         true,
         {"$T/data.bin", "(dest)", "10", "110"},
         Slice},
        {"decimal units",
         {"$T/data.bin", "1kB", "+0x10K"},
         true,
         {"$T/data.bin", "(dest)", "1000", "17384"},
         Slice},
        {"blanks around",
         {"$T/data.bin", " 100", "200 "},
         true,
         {"$T/data.bin", "(dest)", "100", "200"},
         Slice},
        {"hexadecimal", {"$T/data.bin", "$64", "0xC8"}, true, {"$T/data.bin", "(dest)", "100", "200"}, Slice},
        {"hexadecimal with digits only",
         {"$T/data.bin", "0x100", "$20"},
         true,
         {"$T/data.bin", "(dest)", "256", "32"},
         Slice},
        {"a signed start", {"$T/data.bin", "+7", "9"}, true, {"$T/data.bin", "(dest)", "7", "9"}, Slice},
        {"minus zero", {"$T/data.bin", "-0", "5"}, true, {"$T/data.bin", "(dest)", "0", "5"}, Slice},
        {"leading zeros",
         {"$T/data.bin", "00100", "00000000000000000200"},
         true,
         {"$T/data.bin", "(dest)", "100", "200"},
         Slice},
        {"more digits than the field has",
         {"$T/data.bin", "000000000000000000000100", "0000000000000000000009223372036854775807"},
         true,
         {"$T/data.bin", "(dest)", "100", "9223372036854775807"},
         Slice},
        {"positions are not checked against each other",
         {"$T/data.bin", "9", "5"},
         true,
         {"$T/data.bin", "(dest)", "9", "5"},
         Slice},
        // Whatever the parser refuses leaves both positions empty, so no digits
        // picked out of it can be copied.
        {"a start that is no number",
         {"$T/data.bin", "abc", "200"},
         true,
         {"$T/data.bin", "(dest)", "", ""},
         Refused},
        {"an exponent", {"$T/data.bin", "1e3", "2000"}, true, {"$T/data.bin", "(dest)", "", ""}, Refused},
        {"a decimal point",
         {"$T/data.bin", "1.5K", "2000"},
         true,
         {"$T/data.bin", "(dest)", "", ""},
         Refused},
        {"a thousands separator",
         {"$T/data.bin", "3", "1,000"},
         true,
         {"$T/data.bin", "(dest)", "", ""},
         Refused},
        {"an unknown unit", {"$T/data.bin", "1MiB", "2XB"}, true, {"$T/data.bin", "(dest)", "", ""}, Refused},
        {"a good start beside a bad end",
         {"$T/data.bin", "0x10", "2x"},
         true,
         {"$T/data.bin", "(dest)", "", ""},
         Refused},
        {"a value beyond the largest",
         {"$T/data.bin", "1", "99999999999999999999"},
         true,
         {"$T/data.bin", "(dest)", "", ""},
         Refused},
        {"a length beyond the largest",
         {"$T/data.bin", "1", "+9223372036854775807"},
         true,
         {"$T/data.bin", "(dest)", "", ""},
         Refused},
        {"a signed length", {"$T/data.bin", "1", "+-5"}, true, {"$T/data.bin", "(dest)", "", ""}, Refused},
        {"a negative start", {"$T/data.bin", "-5", "200"}, true, {"$T/data.bin", "(dest)", "", ""}, Refused},
        {"a negative end", {"$T/data.bin", "5", "-0x200"}, true, {"$T/data.bin", "(dest)", "", ""}, Refused},
        // A missing end is the one refusal that keeps the start shown.
        {"a file with one offset",
         {"$T/data.bin", "1K"},
         true,
         {"$T/data.bin", "(dest)", "1024", ""},
         Refused},
        {"an empty end", {"$T/data.bin", "100", ""}, true, {"$T/data.bin", "(dest)", "100", ""}, Refused},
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
        // A fresh folder for each case, so a settings file written for one case can't supply names
        // to the next.
        TempDir dir;
        const std::string& t = dir.path();
        // The 300 bytes set no limit on the positions: 1048576 is accepted for this file too.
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

        // The field checks further down run after a throw as well, so they show that the fields
        // were already written when the error left the call.
        if (c.result == Refused) {
            EXPECT_THROW(ApplyStartArguments(fields, host, services, ini), InvalidIntegerError);
            EXPECT_TRUE(host.progress.empty());  // the window keeps its starting position
        } else {
            // Assigned inside the macro so that one call gives both the check for no exception and
            // the result. A second call would add to the host's records.
            bool slice = false;
            EXPECT_NO_THROW(slice = ApplyStartArguments(fields, host, services, ini));
            EXPECT_EQ(slice, c.result == Slice);
            // Exactly one report, of 0, is expected even where the fields stay untouched.
            EXPECT_EQ(host.progress, std::vector<int>{0});
        }

        EXPECT_EQ(fields.srcFile, Expand(c.expected.srcFile, t));
        EXPECT_EQ(fields.destFile, Expand(c.expected.destFile, t));
        EXPECT_EQ(fields.from, c.expected.from);
        EXPECT_EQ(fields.to, c.expected.to);
        // A missing file or a folder is passed over without a notice, and a refused position is
        // told by the exception alone.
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
    // Text the parser refuses is reported with FROM or TO in front, quoted with its blanks. "-5"
    // does parse and is refused afterwards as a position, so its message has no such prefix,
    // whereas "-9223372036854775809" is one below the smallest value and already fails in the
    // parser. An end made only of blanks counts as missing.
    const Case cases[] = {
        // The command line's own words for what its parser refuses.
        {{"12", "twenty"}, "TO: 'twenty' is not a valid offset"},
        {{"1e3", "2000"}, "FROM: '1e3' is not a valid offset"},
        {{"1", " 1,000"}, "TO: ' 1,000' is not a valid offset"},
        {{"1", "+9223372036854775807"},
         "TO: '+9223372036854775807' reaches beyond the largest offset, 9223372036854775807, from 1"},
        {{"9223372036854775807", "+1"},
         "TO: '+1' reaches beyond the largest offset, 9223372036854775807, from 9223372036854775807"},
        {{"-9223372036854775809", "0"},
         "FROM: '-9223372036854775809' is below the smallest offset, -9223372036854775808"},
        {{"1", ""}, "TO is missing: the slice needs an end after FROM"},
        {{"1", "  "}, "TO is missing: the slice needs an end after FROM"},
        {{"-5", "200"}, "'-5' is not a valid position: a position can't be negative"},
        {{"5", "-0x200"}, "'-0x200' is not a valid position: a position can't be negative"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The file must exist, because with a missing one the positions are never judged and no
        // error comes.
        MakeFile(dir / "data.bin", 10);
        auto services = FakeFiles::WithArguments({dir / "data.bin", c.positions[0], c.positions[1]});
        RecordingHost host;
        CopyFields fields;
        try {
            ApplyStartArguments(fields, host, services, dir / "sliverton.ini");
            // Without this, a call that returns normally would let the case pass with nothing
            // compared.
            ADD_FAILURE() << "no error for " << c.positions[1];
        } catch (const InvalidIntegerError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace sliverton
