/*
 * Runs parseStandinOptions over a table of command lines. A good line must give exactly the listed
 * options, a bad one an error containing the listed text. The parser touches no files and no
 * sockets, so these tests need neither.
 */
#include "tools/q7v_standin/standin_options.h"

#include <gtest/gtest.h>

namespace q7vc {
namespace {

// For a case with ok false the three option fields are not compared and just fill their places;
// for one with ok true errorPart is unused.
struct OptionsCase {
    const char* name;
    std::vector<std::string> args;
    bool ok;
    std::string recordFile;
    std::string stampFile;
    int idleSeconds;
    std::string errorPart;  // expected inside the error when !ok
};

class StandinOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(StandinOptionsTest, Parses) {
    const OptionsCase& c = GetParam();
    // Fresh options for each case, so fields the arguments do not mention must keep their
    // defaults: empty names and 0 seconds.
    StandinOptions opts;
    std::string error;
    ASSERT_EQ(parseStandinOptions(c.args, &opts, &error), c.ok) << error;
    if (c.ok) {
        EXPECT_EQ(opts.recordFile, c.recordFile);
        EXPECT_EQ(opts.stampFile, c.stampFile);
        EXPECT_EQ(opts.idleSeconds, c.idleSeconds);
    } else {
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
}

// 2147483 is INT_MAX / 1000 and the largest limit accepted; 2147484 still has seven digits and
// fails the range check, while 99999999999 fails on its length. The lambda names each test after
// its case, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandinOptionsTest,
    ::testing::Values(
        OptionsCase{"None", {}, true, "", "", 0, ""},
        OptionsCase{"Faceless", {"-faceless"}, true, "", "", 0, ""},
        OptionsCase{"All",
                    {"-faceless", "-record", "r.txt", "-stamp", "s.txt", "-idle", "5"},
                    true,
                    "r.txt",
                    "s.txt",
                    5,
                    ""},
        OptionsCase{"LargestIdle", {"-idle", "2147483"}, true, "", "", 2147483, ""},
        OptionsCase{"Unknown", {"-faceless", "-verbose"}, false, "", "", 0, "\"-verbose\""},
        OptionsCase{"Positional", {"file.txt"}, false, "", "", 0, "\"file.txt\""},
        OptionsCase{"MissingValue", {"-record"}, false, "", "", 0, "-record needs a value"},
        OptionsCase{"EmptyValue", {"-stamp", ""}, false, "", "", 0, "-stamp needs a value"},
        OptionsCase{"IdleZero", {"-idle", "0"}, false, "", "", 0, "\"0\""},
        OptionsCase{"IdleNegative", {"-idle", "-3"}, false, "", "", 0, "\"-3\""},
        OptionsCase{"IdleNotANumber", {"-idle", "5s"}, false, "", "", 0, "\"5s\""},
        OptionsCase{"IdleTooLarge", {"-idle", "2147484"}, false, "", "", 0, "\"2147484\""},
        OptionsCase{"IdleOverflow", {"-idle", "99999999999"}, false, "", "", 0, "99999999999"}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace q7vc
