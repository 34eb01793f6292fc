/*
 * Checks the plain number conversion and two text helpers, one that trims and one that ends a
 * message with a full stop. The conversion runs over a table in which a row either gives a value
 * or must throw an error that quotes the text as it was given.
 */
#include "text/numbers.h"

#include <gtest/gtest.h>

#include <optional>

#include "os/errors.h"

namespace sliverton {
namespace {

struct ConversionCase {
    const char* text;
    std::optional<std::int64_t> value;  // nullopt: must throw
};

class StrToInt64Test : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(StrToInt64Test, ConvertsOrRefuses) {
    const ConversionCase& c = GetParam();
    if (c.value) {
        EXPECT_EQ(StrToInt64(c.text), *c.value) << "text: '" << c.text << "'";
    } else {
        try {
            StrToInt64(c.text);
            FAIL() << "'" << c.text << "' converted";
        } catch (const InvalidIntegerError& e) {
            // The message names the text in quotes.
            EXPECT_NE(std::string(e.what()).find(std::string("'") + c.text + "'"), std::string::npos)
                << e.what();
        }
    }
}

// Leading blanks are skipped, but a leading tab or a trailing blank is refused. Hex stops at the
// signed range too: $8000000000000000 is 2^63, one past INT64_MAX, and must throw instead of
// wrapping to a negative number.
INSTANTIATE_TEST_SUITE_P(
    Table, StrToInt64Test,
    ::testing::Values(ConversionCase{"0", 0}, ConversionCase{"00", 0}, ConversionCase{"  12", 12},
                      ConversionCase{"+5", 5}, ConversionCase{"-5", -5}, ConversionCase{"$1F", 31},
                      ConversionCase{"0x1f", 31}, ConversionCase{"0X1F", 31},
                      ConversionCase{"9223372036854775807", INT64_MAX},
                      ConversionCase{"9223372036854775808", std::nullopt},
                      ConversionCase{"-9223372036854775808", INT64_MIN},
                      ConversionCase{"-9223372036854775809", std::nullopt},
                      ConversionCase{"99999999999999999999", std::nullopt},
                      ConversionCase{"$8000000000000000", std::nullopt}, ConversionCase{"12 ", std::nullopt},
                      ConversionCase{"1e3", std::nullopt}, ConversionCase{"", std::nullopt},
                      ConversionCase{" ", std::nullopt}, ConversionCase{"0x", std::nullopt},
                      ConversionCase{"$", std::nullopt}, ConversionCase{"+-5", std::nullopt},
                      ConversionCase{"--5", std::nullopt}, ConversionCase{"$-5", std::nullopt},
                      ConversionCase{"1 2", std::nullopt}, ConversionCase{"\t5", std::nullopt}));

TEST(TrimTest, RemovesControlCharactersAndBlanksAtBothEnds) {
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim(" \t\r\n12 34\x01 "), "12 34");
    // The length is given because a string built from the bare literal would end at its first zero
    // byte and be empty.
    EXPECT_EQ(Trim(std::string("\0a\0", 3)), "a");
    EXPECT_EQ(Trim("\x7f"), "\x7f");  // 127 is above 32 and stays
}

// The last character is compared by its code with ".", which is 46: "'" is 39 and gets no stop,
// "/" is 47 and gets one.
TEST(ErrorBoxTextTest, AppendsAFullStopOnlyAfterCharactersThatSortAfterIt) {
    EXPECT_EQ(ErrorBoxText("Disk full"), "Disk full.");
    EXPECT_EQ(ErrorBoxText("value '12 '"), "value '12 '");  // "'" sorts before "."
    EXPECT_EQ(ErrorBoxText("Done."), "Done.");
    EXPECT_EQ(ErrorBoxText("path /"), "path /.");
    EXPECT_EQ(ErrorBoxText(""), "");
}

}  // namespace
}  // namespace sliverton
