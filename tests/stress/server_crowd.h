#pragma once
// A crowd of scripted callers (tests/stress/bot.h) through the game server:
// each caller an rlogin client on loopback, each connection a
// `korvash --rlogin` process of its own, started the way the package's
// socket unit (Accept=yes) has one started: accepted, then the door run
// with the connection as standard input and output and its standard error
// going to a journal file. For `make bench` and the light server crowd test.
#include <map>
#include <string>
#include <vector>

namespace kvstress {

// The crowd calls from two BBSes, each known by the port it connects to
// and each with the most slots SERVER.KOR gives a BBS: caller i comes
// from ServerCrowdTag(i), B1 for odd i, B2 for even.
inline constexpr int kServerCrowdBbses = 2;
std::string ServerCrowdTag(int i);

// The crowd's game (WriteCrowdGame) in the current directory, its leaders
// named as the server names its callers: "[B1]Crowd Boss 1".
void WriteServerCrowdGame(int gangs);

struct ServerCrowdPlan {
    int callers = 0;
    double seconds = 0;      // play, once the last caller has connected
    double rampSeconds = 0;  // the connections spread evenly over this
    std::string gameDir;     // the doors' working directory, with the game
    std::string workDir;     // the callers' results and the doors' journal
    std::string doorBinary;
    int maxConnections = 0;  // accepted at once; past it a call is closed (0: no limit)
    // More connections than this within triggerLimitSeconds put the
    // socket in failure, as systemd's trigger limit does: it is closed and
    // takes no more calls (0: no limit).
    int triggerLimitBurst = 0;
    double triggerLimitSeconds = 2;
};

struct ServerCrowdResult {
    int callers = 0;
    double seconds = 0;  // from the first connection to the last hang-up
    long turns = 0;
    int connected = 0;  // callers that were shown a first screen
    int refused = 0;    // connect failed, the server closed at once, or the door refused
    int dropped = 0;    // the line closed under a caller still playing
    std::vector<std::string> faults;
    std::vector<double> firstScreenMs;  // connect() to the first prompt, sorted
    std::vector<double> echoMs;         // a key sent to the first byte back, sorted
    double longestAnswerMs = 0;         // a key sent to the next prompt, the worst
    int peakDoors = 0;                  // door processes running at once
    int closedAtLimit = 0;              // calls the server closed past maxConnections or the trigger limit
    bool socketFailed = false;          // the trigger limit was hit
    int pssDoors = 0;                   // doors whose memory was read mid-play
    double pssMeanKb = 0;
    double pssMaxKb = 0;
    double rssMeanKb = 0;
    double spawnMeanUs = 0;  // the activator's posix_spawn of one door
    double spawnMaxUs = 0;
    std::map<int, int> exitCodes;  // the doors' exit codes, how many each
    double TurnsPerSecond() const { return seconds > 0 ? static_cast<double>(turns) / seconds : 0; }
};

// Starts the activator on a fresh loopback port (SERVER.KOR in the game
// directory names the BBS by it), then the callers; every wait is bounded.
ServerCrowdResult PlayServerCrowd(const ServerCrowdPlan& plan);

// The value at fraction p (0..1) of a sorted list, 0 for an empty one.
double Percentile(const std::vector<double>& sorted, double p);

}  // namespace kvstress
