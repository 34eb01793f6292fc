// A position field's edit as both windows drive it: a field of twenty
// positions plays the steps a user makes, doing what the edit answers
// (taking the focus back after a refused departure, showing what Esc
// gives back), and the answers are compared with what the user must see.
#include "window/position_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sliverton {
namespace {

// A field's text as the core reads it: digits, a space where none is filled.
std::string Field(const std::string& digits) {
    return (digits + std::string(kPositionCount, ' ')).substr(0, kPositionCount);
}

const std::string kBlank = Field("");

struct Step {
    enum Kind {
        Show,   // the program puts `text` in the field
        Enter,  // the focus comes in (from this window's controls or another window)
        Type,   // the user makes the field show `text`
        Leave,  // the focus goes to another control of the window
        Esc,
    } kind;
    std::string text = {};
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // One per Leave ("goes", "refused") and Esc ("shows N", "not taken").
    std::vector<std::string> seen;
};

std::vector<std::string> Play(const std::vector<Step>& steps) {
    PositionEdit edit;
    std::string text = kBlank;
    edit.Shown(text);
    std::vector<std::string> seen;
    auto trimmed = [](std::string t) { return t.erase(t.find_last_not_of(' ') + 1); };
    for (const Step& step : steps) {
        switch (step.kind) {
            case Step::Show:
                text = step.text;
                edit.Shown(text);
                break;
            case Step::Enter:
                edit.Entered(text);
                break;
            case Step::Type:
                text = step.text;
                edit.Changed();
                break;
            case Step::Leave:
                if (edit.Left(text) == PositionEdit::Departure::Allowed) {
                    seen.push_back("goes");
                } else {
                    seen.push_back("refused");
                    edit.Entered(text);  // the field takes the focus back
                }
                break;
            case Step::Esc:
                if (const auto start = edit.Undo()) {
                    text = *start;
                    seen.push_back("shows '" + trimmed(text) + "'");
                } else {
                    seen.push_back("not taken");
                }
                break;
        }
    }
    return seen;
}

class PositionEditTest : public ::testing::TestWithParam<Case> {};

TEST_P(PositionEditTest, AnswersAsTheUserMustSeeIt) { EXPECT_EQ(Play(GetParam().steps), GetParam().seen); }

const Case kCases[] = {
    {"AnUntouchedBlankFieldMayBeLeft",
     {{Step::Enter}, {Step::Esc}, {Step::Leave}, {Step::Enter}, {Step::Leave}},
     {"not taken", "goes", "goes"}},
    {"AnEditThatEmptiesTheFirstPositionKeepsTheFocusUntilEsc",
     {{Step::Show, Field("0")},
      {Step::Enter},
      {Step::Type, Field(" 7")},
      {Step::Leave},
      {Step::Leave},
      {Step::Esc},
      {Step::Leave}},
     {"refused", "refused", "shows '0'", "goes"}},
    {"AFirstDigitWithGapsAfterItMayLeave",
     {{Step::Enter}, {Step::Type, Field("1  5")}, {Step::Leave}},
     {"goes"}},
    {"EachVisitBeginsAnEditWithWhatTheFieldWasLeftWith",
     {{Step::Show, Field("5")},
      {Step::Enter},
      {Step::Type, Field("57")},
      {Step::Leave},
      {Step::Enter},
      {Step::Type, Field(" 7")},
      {Step::Leave},
      {Step::Esc}},
     {"goes", "refused", "shows '57'"}},
    // The probe writes "from" after the focus went there from the source.
    {"AProgramWriteAfterTheFocusCameInIsWhereTheEditBegins",
     {{Step::Show, Field("5")},
      {Step::Enter},
      {Step::Show, Field("0")},
      {Step::Type, Field("7")},
      {Step::Esc}},
     {"shows '0'"}},
    // A partition chosen in the field's menu while an edit goes on.
    {"AProgramWriteEndsTheEdit",
     {{Step::Show, Field("0")},
      {Step::Enter},
      {Step::Type, Field(" 1")},
      {Step::Show, Field("2048")},
      {Step::Esc},
      {Step::Leave}},
     {"not taken", "goes"}},
    {"BackFromAnotherWindowTheEditGoesOn",
     {{Step::Show, Field("0")}, {Step::Enter}, {Step::Type, Field("7")}, {Step::Enter}, {Step::Esc}},
     {"shows '0'"}},
    {"EscUndoesOnceAndTheFieldMayBeLeftAsItWasEvenBlank",
     {{Step::Enter},
      {Step::Type, Field("7")},
      {Step::Type, kBlank},
      {Step::Leave},
      {Step::Esc},
      {Step::Esc},
      {Step::Leave}},
     {"refused", "shows ''", "not taken", "goes"}},
};

INSTANTIATE_TEST_SUITE_P(Steps, PositionEditTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PositionPasteFitsTest, TakesPlainDigitsThatFitFromWhereTheyGo) {
    const struct {
        std::string text;
        std::size_t at;
        bool taken;
    } cases[] = {
        {"16", 0, true},    {std::string(20, '9'), 0, true},
        {"1", 19, true},    {std::string(20, '9'), 1, false},
        {"1", 20, false},   {"1", 21, false},
        {"", 0, false},     {"0x10", 0, false},
        {"5 6", 0, false},  {"98ab76", 0, false},
        {"16\n", 0, false}, {"-5", 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PositionPasteFits(c.text, c.at), c.taken) << c.text << " at " << c.at;
}

}  // namespace
}  // namespace sliverton
