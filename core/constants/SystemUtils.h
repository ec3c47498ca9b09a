// Names the programs pass to each other at start and where they write their
// logs: command-line switches, protocol-link markers, log-file names, the
// updater's bundle names and the spaces that choose the update channel.
//
// The text constants have internal linkage on purpose: every unit that
// includes this header builds its own copy before its other statics, so a
// static of any unit may read them during start-up without an order problem.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace SystemUtils {

// Switches of the helper programs, written by the main application as
// name "=" value.
const std::string ipcIdArgumentName = "/ipcId";
const std::string hangDetectTimeoutArgumentName = "/hangDetectionTimeout";
const std::string launchCountArgumentName = "/launchCount";
const std::string processIdArgumentName = "/processId";

// Switches looked up in the process-wide table.
const std::string logFileArgumentName = "/logFile";
const std::string goltryUrlArgumentName = "/goltryUrl";
const std::string suppressStdoutArgumentName = "/noStdout";

// Protocol links.
const std::string protocolUriArgumentName = "/protocolUri";
const std::string norvaneTeliqSchemeName = "norvaneteliq";
const std::string startInstanceArgumentName = "/Start";

// Log files.
const std::string teliqLogName = "current_log.txt";
const std::string prevTeliqLogName = "prev_log.txt";
const std::string lastRunPrevTeliqLogName = "last_run_prev_log.txt";
const std::string teliqCoutLogName = "cout_current_log.txt";
const std::string prevTeliqCoutLogName = "cout_prev_log.txt";
const std::string lastRunTeliqCoutLogName = "cout_last_run_current_log.txt";
const std::string lastRunPrevTeliqCoutLogName = "cout_last_run_prev_log.txt";
const std::string winTeliqLaunchergName = "teliqlauncher.txt";
const std::string macTeliqLaunchergName = "launcher.log";

// Application bundle names used by the updater.
const std::string teliqOSXExecutableName = "Norvane Teliq.app";
const std::string teliqOSXLauncherDirectory = "/Contents/MacOS/";
const std::string teliqOSXLauncherExecutableName = "NorvaneTeliqLauncher";

// Spaces whose membership chooses the update channel.
const std::string oxelRoomId = "508632e3-31ba-4b24-a0e3-7233652440dd";
const std::string brownRoomId = "304a012f-aa86-4e6c-b0fd-6d4669d4711d";
const std::string blueRoomId = "75c4a108-ab8d-44a4-88a2-2be533ef4ff9";
const std::string blueTeamRoomId = "c5937b97-cfc5-4779-a17b-68ce7fbbfe9b";
const std::string maroonRoomId = "ae88d539-c1fa-4b46-b236-de30d89f407b";
const std::string greenRoomId = "9874b332-2c30-4ff5-bde6-dfde4298688b";
const std::string earlyAdoptersRoomId = "128a113b-5181-4bb8-938e-b3a283f15952";
const std::string extendedDevRoomId = "cba54d8d-62a2-428f-a144-38f009c5f4b1";
const std::string yellowRoomId = "68b57b92-84b9-4020-b9d4-dc58e4e22a28";

struct UpdateChannelRoom {
    const std::string* roomId;
    int channel; // a value of UpdateChannel
};

// The spaces in the order the updater asks for them; the first one the user
// is a member of decides the channel.
constexpr UpdateChannelRoom updateChannelRooms[] = {
    {&oxelRoomId, 4},
    {&brownRoomId, 0},
    {&blueRoomId, 0},
    {&blueTeamRoomId, 0},
    {&maroonRoomId, 1},
    {&greenRoomId, 2},
    {&earlyAdoptersRoomId, 2},
    {&extendedDevRoomId, 2},
    {&yellowRoomId, 3},
};
// The channel of a user who is a member of none of the spaces.
constexpr int defaultUpdateChannel = 5;

// A program's table of command-line switches. An argument is a switch only
// when it starts with "/" and holds exactly one "="; the text before the "="
// (slash included) is the name, the rest the value, possibly empty. A name
// given twice keeps its first value.
class CommandLineParser {
public:
    CommandLineParser() = default;

    // The process-wide table. No program of the system fills it, so its
    // readers see empty values unless a program or test parses into it.
    static CommandLineParser& Instance();

    // Reads argv[1] .. argv[argc - 1]; returns the positions of the arguments
    // taken as switches.
    std::vector<int> parse(int argc, const char* const* argv);

    // The value of a switch, or the empty text when it was not given.
    std::string getValue(const std::string& name) const;
    std::map<std::string, std::string> getArgs() const;
    std::string getGoltryUrl() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_args;
};

// The current log file's name: the "/logFile" switch of the process-wide
// table when it is not empty, else teliqLogName.
std::string getTeliqLogName();

// Part n of the current log: the name itself for 0, else the name up to its
// first ".txt" (the whole name when it has none), n in decimal and ".txt".
std::string getPartFileName(std::uint64_t part);

// The current log's part 0 and part 1 names, and the same with "last_run_".
std::vector<std::string> getTeliqLogParts();
std::vector<std::string> getLastRunTeliqLogParts();

// A protocol link handed to the services: "/protocolUri", one separator
// character, then "norvaneteliq://<command>?<name>=<value>&...".
struct ProtocolLink {
    std::string command; // the text between "://" and "?"
    std::map<std::string, std::string> parameters; // first occurrence of a name wins
};

// Reads a protocol link; nullopt when the text carries none, the scheme is
// not exactly "norvaneteliq", or the link has no "?" or more than one.
// Parameters are split at "&", each at "="; a piece that does not give
// exactly a non-empty name and a value is skipped. A value that carries
// " /Start" or "%20/Start" (any letter case) is cut there and lower-cased.
std::optional<ProtocolLink> parseProtocolUri(const std::string& text);

} // namespace SystemUtils

// Separator between a link's scheme and the rest.
const std::string forwardSlash = "://";
