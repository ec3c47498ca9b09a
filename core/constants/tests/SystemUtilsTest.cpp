#include "core/constants/SystemUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Args = std::map<std::string, std::string>;

struct ParseCase {
    const char* name;
    std::vector<const char*> argv; // argv[0] is the program path
    Args expected;
    std::vector<int> taken;
};

class CommandLineParse : public ::testing::TestWithParam<ParseCase> { };

TEST_P(CommandLineParse, FillsTableFromSwitches)
{
    const ParseCase& c = GetParam();
    SystemUtils::CommandLineParser parser;
    const std::vector<int> taken = parser.parse(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(parser.getArgs(), c.expected);
    EXPECT_EQ(taken, c.taken);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineParse,
    ::testing::Values(ParseCase{"HelperSwitches", {"prog", "/ipcId=abc", "/launchCount=1", "/processId=42"},
                          {{"/ipcId", "abc"}, {"/launchCount", "1"}, {"/processId", "42"}}, {1, 2, 3}},
        ParseCase{"TwoEqualsSkipped", {"prog", "/ipcId=a=b"}, {}, {}},
        ParseCase{"EmptyValueKept", {"prog", "/logFile="}, {{"/logFile", ""}}, {1}},
        ParseCase{"NoSlashSkipped", {"prog", "ipcId=a", "-x=1"}, {}, {}},
        ParseCase{"NoEqualsSkipped", {"prog", "/Start"}, {}, {}},
        ParseCase{"RepeatedKeyKeepsFirst", {"prog", "/ipcId=first", "/ipcId=second"}, {{"/ipcId", "first"}}, {1, 2}},
        ParseCase{"ProgramPathIgnored", {"/logFile=x"}, {}, {}},
        ParseCase{"EmptyArgumentSkipped", {"prog", "", "/a=1"}, {{"/a", "1"}}, {2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineParser, MissingSwitchReadsEmpty)
{
    SystemUtils::CommandLineParser parser;
    const char* argv[] = {"prog", "/goltryUrl=https://devices.example"};
    parser.parse(2, argv);
    EXPECT_EQ(parser.getValue("/missing"), "");
    EXPECT_EQ(parser.getGoltryUrl(), "https://devices.example");
    EXPECT_EQ(SystemUtils::CommandLineParser().getGoltryUrl(), "");
}

// The only test that fills the process-wide table (each test runs in a
// process of its own).
// Parses "/logFile=<name>" into the process-wide table and exits 0 when the
// log name and part `part` come out as expected. Run in a child process: the
// table keeps a key's first value for the rest of the process.
[[noreturn]] void exitWithLogName(const std::string& name, std::uint64_t part, const std::string& expectedPart)
{
    const std::string argument = "/logFile=" + name;
    const char* argv[] = {"prog", argument.c_str()};
    SystemUtils::CommandLineParser::Instance().parse(2, argv);
    const bool ok = SystemUtils::getTeliqLogName() == name && SystemUtils::getPartFileName(part) == expectedPart;
    std::exit(ok ? 0 : 1);
}

TEST(LogNames, FollowTheLogFileSwitch)
{
    EXPECT_EQ(SystemUtils::getTeliqLogName(), "current_log.txt");
    EXPECT_EQ(SystemUtils::getPartFileName(0), "current_log.txt");
    EXPECT_EQ(SystemUtils::getPartFileName(1), "current_log1.txt");
    EXPECT_EQ(SystemUtils::getTeliqLogParts(), (std::vector<std::string>{"current_log.txt", "current_log1.txt"}));
    EXPECT_EQ(SystemUtils::getLastRunTeliqLogParts(),
        (std::vector<std::string>{"last_run_current_log.txt", "last_run_current_log1.txt"}));

    EXPECT_EXIT(exitWithLogName("halcyn.txt.bak", 12, "halcyn12.txt"), ::testing::ExitedWithCode(0), "");
}

TEST(LogNames, NameWithoutTxtKeepsWholeName)
{
    EXPECT_EXIT(exitWithLogName("trace.log", 3, "trace.log3.txt"), ::testing::ExitedWithCode(0), "");
}

struct LinkCase {
    const char* name;
    std::string input;
    std::optional<std::string> command; // nullopt: not a link to act on
    std::map<std::string, std::string> parameters;
};

class ProtocolLinks : public ::testing::TestWithParam<LinkCase> { };

TEST_P(ProtocolLinks, Parse)
{
    const LinkCase& c = GetParam();
    const auto link = SystemUtils::parseProtocolUri(c.input);
    ASSERT_EQ(link.has_value(), c.command.has_value());
    if (link) {
        EXPECT_EQ(link->command, *c.command);
        EXPECT_EQ(link->parameters, c.parameters);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProtocolLinks,
    ::testing::Values(LinkCase{"Meet", "/protocolUri/norvaneteliq://meet?x=1", "meet", {{"x", "1"}}},
        LinkCase{"EmptyHost", "/protocolUri/norvaneteliq://?sip=a@b.example", "", {{"sip", "a@b.example"}}},
        LinkCase{"NoMarker", "norvaneteliq://meet?x=1", std::nullopt, {}},
        LinkCase{"MarkerOnly", "/protocolUri", std::nullopt, {}},
        LinkCase{"OtherScheme", "/protocolUri/teliq://meet?x=1", std::nullopt, {}},
        LinkCase{"SchemeCaseMatters", "/protocolUri/NorvaneTeliq://meet?x=1", std::nullopt, {}},
        LinkCase{"NoSchemeSeparator", "/protocolUri/norvaneteliq:meet?x=1", std::nullopt, {}},
        LinkCase{"NoQuestionMark", "/protocolUri/norvaneteliq://meet", std::nullopt, {}},
        LinkCase{"TwoQuestionMarks", "/protocolUri/norvaneteliq://meet?x=1?y=2", std::nullopt, {}},
        LinkCase{"ValueWithEqualsSkipped", "/protocolUri/norvaneteliq://call?sip=a=b", "call", {}},
        LinkCase{"PieceWithoutEqualsSkipped", "/protocolUri/norvaneteliq://call?flag&sip=x", "call", {{"sip", "x"}}},
        LinkCase{"EmptyNameSkippedEmptyValueKept", "/protocolUri/norvaneteliq://c?=1&&a=", "c", {{"a", ""}}},
        LinkCase{"FirstNameWins", "/protocolUri/norvaneteliq://c?sip=one&sip=two", "c", {{"sip", "one"}}},
        LinkCase{"PercentStartCutAndLowered", "/protocolUri/norvaneteliq://c?sip=Bob@Example.COM%20/Start", "c",
            {{"sip", "bob@example.com"}}},
        LinkCase{
            "SpaceStartAnyCase", "/protocolUri/norvaneteliq://c?sip=Bob@X.org /START", "c", {{"sip", "bob@x.org"}}},
        LinkCase{"NoSuffixKeepsCase", "/protocolUri/norvaneteliq://c?sip=Bob@X.org", "c", {{"sip", "Bob@X.org"}}},
        LinkCase{"NotPercentDecoded", "/protocolUri/norvaneteliq://c?sip=a%40b", "c", {{"sip", "a%40b"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Links and command lines come from outside; whatever their shape, what the
// parsers return keeps the rules above.
TEST(Parsers, KeepTheirRulesOnArbitraryInput)
{
    const std::vector<std::string> pieces = {"/protocolUri/", "norvaneteliq://", "://", "?", "&", "=", " /Start",
        "%20/sTaRt", "sip", "a", "B", "/", "", "%", " "};
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 12);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        for (int i = length(random); i > 0; --i) {
            text += pieces[pick(random)];
        }
        if (const auto link = SystemUtils::parseProtocolUri(text)) {
            EXPECT_EQ(link->command.find('?'), std::string::npos) << text;
            for (const auto& [name, value] : link->parameters) {
                EXPECT_FALSE(name.empty()) << text;
                EXPECT_EQ(name.find_first_of("&="), std::string::npos) << text;
                EXPECT_EQ(value.find_first_of("&=?"), std::string::npos) << text;
            }
        }

        SystemUtils::CommandLineParser parser;
        const char* argv[] = {"prog", text.c_str()};
        const std::vector<int> taken = parser.parse(2, argv);
        const bool isSwitch = !text.empty() && text[0] == '/' && std::count(text.begin(), text.end(), '=') == 1;
        EXPECT_EQ(taken.size(), isSwitch ? 1u : 0u) << text;
        EXPECT_EQ(parser.getArgs().size(), taken.size()) << text;
    }
}

TEST(UpdateChannelRooms, FirstMembershipInTableOrderDecides)
{
    auto channelFor = [](const std::set<std::string>& memberOf) {
        for (const auto& room : SystemUtils::updateChannelRooms) {
            if (memberOf.count(*room.roomId)) {
                return room.channel;
            }
        }
        return SystemUtils::defaultUpdateChannel;
    };
    EXPECT_EQ(channelFor({SystemUtils::yellowRoomId, SystemUtils::maroonRoomId}), 1);
    EXPECT_EQ(channelFor({SystemUtils::yellowRoomId}), 3);
    EXPECT_EQ(channelFor({SystemUtils::oxelRoomId, SystemUtils::brownRoomId}), 4);
    EXPECT_EQ(channelFor({}), 5);
    EXPECT_EQ(std::size(SystemUtils::updateChannelRooms), 9u);
}

} // namespace
