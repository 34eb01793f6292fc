/*
 * Checks how offsets with units are read and how a FROM and TO pair becomes a slice. ParseOffset
 * turns one text into a byte count or throws; ParseSlice does so for both arguments, takes a TO
 * with a leading plus as a length counted from FROM, and puts the argument's name into the error.
 * Three tables cover single offsets, slices that are taken and the exact words of each refusal.
 */
#include "text/offsets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "os/errors.h"

namespace sliverton {
namespace {

// The first constant is 64 bits wide, so the products built on it are computed in 64 bits; 1 TiB
// would not fit a 32-bit int.
constexpr std::int64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024, kTiB = kGiB * 1024;

struct OffsetCase {
    const char* text;
    std::optional<std::int64_t> value;  // nullopt: refused, naming the text
};

class ParseOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(ParseOffsetTest, ConvertsOrRefusesNamingTheText) {
    const OffsetCase& c = GetParam();
    if (c.value) {
        EXPECT_EQ(ParseOffset(c.text), *c.value) << "text: '" << c.text << "'";
        return;
    }
    // The value is kept so that a text taken by mistake shows what it was read as. Only
    // InvalidIntegerError counts as a refusal: another exception leaves the test body and fails
    // it.
    try {
        const std::int64_t v = ParseOffset(c.text);
        FAIL() << "'" << c.text << "' gave " << v;
    } catch (const InvalidIntegerError& e) {
        EXPECT_NE(std::string(e.what()).find(std::string("'") + c.text + "'"), std::string::npos) << e.what();
    }
}

// The limit applies to the product, not just the digits: 8388608T is 2^23 * 2^40 = 2^63, one more
// than INT64_MAX, while -8388608T is exactly INT64_MIN. 9223372036854776kB makes
// 9223372036854776000, 193 too many. Units are matched by case, so kB is 1000 and K is 1024, but
// KB and k are refused. Hex digits run as far as they can: in $AMiB the M ends them, which gives
// 10 MiB.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseOffsetTest,
    ::testing::Values(
        // What the plain number rules already took.
        OffsetCase{"0", 0}, OffsetCase{"4096", 4096}, OffsetCase{" 12 ", 12}, OffsetCase{"+5", 5},
        OffsetCase{"-1", -1}, OffsetCase{"$1F", 31}, OffsetCase{"0x1f", 31}, OffsetCase{"0X1F", 31},
        OffsetCase{"9223372036854775807", INT64_MAX}, OffsetCase{"-9223372036854775808", INT64_MIN},
        // Binary and decimal units.
        OffsetCase{"1K", kKiB}, OffsetCase{"1KiB", kKiB}, OffsetCase{"3M", 3 * kMiB},
        OffsetCase{"3MiB", 3 * kMiB}, OffsetCase{"2G", 2 * kGiB}, OffsetCase{"2GiB", 2 * kGiB},
        OffsetCase{"5T", 5 * kTiB}, OffsetCase{"5TiB", 5 * kTiB}, OffsetCase{"1kB", 1000},
        OffsetCase{"7MB", 7000000}, OffsetCase{"4GB", 4000000000}, OffsetCase{"2TB", 2000000000000},
        OffsetCase{"0K", 0}, OffsetCase{"-1K", -kKiB}, OffsetCase{"0x10K", 16 * kKiB},
        OffsetCase{"$AMiB", 10 * kMiB},
        // A "B" after hex digits is a digit, not a unit.
        OffsetCase{"0x1B", 27},
        // The largest values that still fit, and the first that do not.
        OffsetCase{"8388607T", 8388607 * kTiB}, OffsetCase{"-8388608T", INT64_MIN},
        OffsetCase{"8388608T", std::nullopt}, OffsetCase{"8388609T", std::nullopt},
        OffsetCase{"9223372036854775808", std::nullopt}, OffsetCase{"99999999999999999999K", std::nullopt},
        OffsetCase{"9223372036854776kB", std::nullopt}, OffsetCase{"$8000000000000000", std::nullopt},
        OffsetCase{"0x7FFFFFFFFFFFFFFFK", std::nullopt},
        // Units outside the list, or not right after the digits.
        OffsetCase{"1KB", std::nullopt}, OffsetCase{"1k", std::nullopt}, OffsetCase{"1mb", std::nullopt},
        OffsetCase{"1 K", std::nullopt}, OffsetCase{"1Ki", std::nullopt}, OffsetCase{"1B", std::nullopt},
        OffsetCase{"1KK", std::nullopt}, OffsetCase{"1P", std::nullopt}, OffsetCase{"K", std::nullopt},
        OffsetCase{"0xK", std::nullopt}, OffsetCase{"1.5M", std::nullopt},
        // Not numbers at all.
        OffsetCase{"", std::nullopt}, OffsetCase{"ten", std::nullopt}, OffsetCase{"--5", std::nullopt},
        OffsetCase{"+-5", std::nullopt}, OffsetCase{"$-5", std::nullopt}, OffsetCase{"1e3", std::nullopt}));

struct SliceCase {
    const char* from;
    const char* to;
    std::int64_t wantFrom;
    std::int64_t wantTo;
};

class ParseSliceTest : public ::testing::TestWithParam<SliceCase> {};

// Only the parsing is judged here: a TO before FROM comes back as it was given, without an error.
TEST_P(ParseSliceTest, TakesAnEndOrALength) {
    const SliceCase& c = GetParam();
    const Slice s = ParseSlice(c.from, c.to);
    EXPECT_EQ(s.from, c.wantFrom);
    EXPECT_EQ(s.to, c.wantTo);
}

// A length is added to FROM: 1MiB with +512K ends at 1048576 + 524288 = 1572864. Blanks around TO
// don't hide its plus, so " +5 " after 10 ends at 15. From 1, +9223372036854775806 ends exactly at
// INT64_MAX, the longest length that fits there, and +0 gives an empty slice.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseSliceTest,
    ::testing::Values(SliceCase{"1MiB", "2MiB", kMiB, 2 * kMiB},
                      SliceCase{"1MiB", "+512K", kMiB, kMiB + 512 * kKiB},
                      SliceCase{"0x100", "+0x100", 256, 512}, SliceCase{" 10 ", " +5 ", 10, 15},
                      SliceCase{"1", "+9223372036854775806", 1, INT64_MAX}, SliceCase{"5", "+0", 5, 5},
                      // Negative positions pass through; the copy refuses them as positions.
                      SliceCase{"0", "-1", 0, -1}, SliceCase{"-10", "+4", -10, -6}));

struct SliceErrorCase {
    const char* from;
    const char* to;
    const char* message;
};

class ParseSliceErrorTest : public ::testing::TestWithParam<SliceErrorCase> {};

// Compares the whole message, not just the quoted text as the offset test does, so a change of
// wording in the parser has to be made in the table as well.
TEST_P(ParseSliceErrorTest, NamesTheArgumentAndItsText) {
    const SliceErrorCase& c = GetParam();
    try {
        ParseSlice(c.from, c.to);
        FAIL() << c.from << " " << c.to << " was taken";
    } catch (const InvalidIntegerError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

// A length can fail in two ways: +8388608T is too large by itself, while +9223372036854775807 fits
// and only its sum with FROM 1 overflows, so that message also names FROM. The plus that marks a
// length must be followed directly by digits, without a second sign or a blank.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseSliceErrorTest,
    ::testing::Values(
        SliceErrorCase{"ten", "20", "FROM: 'ten' is not a valid offset"},
        SliceErrorCase{"0", "1XB", "TO: '1XB' is not a valid offset"},
        // FROM is judged first.
        SliceErrorCase{"x", "y", "FROM: 'x' is not a valid offset"},
        SliceErrorCase{"8388608T", "8388609T",
                       "FROM: '8388608T' is beyond the largest offset, 9223372036854775807"},
        SliceErrorCase{"0", "8388609T", "TO: '8388609T' is beyond the largest offset, 9223372036854775807"},
        // Below the range is told as below, not as beyond.
        SliceErrorCase{"-9223372036854775809", "0",
                       "FROM: '-9223372036854775809' is below the smallest offset, -9223372036854775808"},
        SliceErrorCase{"0", "-8388609T",
                       "TO: '-8388609T' is below the smallest offset, -9223372036854775808"},
        SliceErrorCase{"-$8000000000000001", "0",
                       "FROM: '-$8000000000000001' is below the smallest offset, -9223372036854775808"},
        SliceErrorCase{"1", "+9223372036854775807",
                       "TO: '+9223372036854775807' reaches beyond the largest offset, 9223372036854775807, "
                       "from 1"},
        SliceErrorCase{"0", "+8388608T", "TO: '+8388608T' is beyond the largest offset, 9223372036854775807"},
        SliceErrorCase{"0", "+-5", "TO: '+-5' is not a valid offset"},
        SliceErrorCase{"0", "++5", "TO: '++5' is not a valid offset"},
        SliceErrorCase{"0", "+", "TO: '+' is not a valid offset"},
        SliceErrorCase{"0", "+ 5", "TO: '+ 5' is not a valid offset"},
        SliceErrorCase{"0", "", "TO: '' is not a valid offset"}));

}  // namespace
}  // namespace sliverton
