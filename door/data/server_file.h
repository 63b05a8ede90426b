#pragma once
// SERVER.KOR: the BBSes a game server serves, one a line, and the rules by
// which an rlogin connection is taken to come from one of them.
//
//   # a comment, to the end of the line
//   title="The Korvash League"
//   tag=XA name="Xanadu BBS" port=5601
//   tag=XB name="Bits and Bytes" secret=s3cr3t from=192.0.2.7,10.1.0.0/16 slots=4
//
// A BBS is known by the local port its connections arrive on (each BBS's
// tunnel may reach only its own), or by the secret it sends as the client
// user; with both, both must hold. from= limits the peer's address, slots=
// how many of the BBS's calls may be under way at once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/platform/locks.h"

namespace kv {

// Tags are letters and digits, at most this long; the leader name of a
// served player is "[TAG]name".
inline constexpr std::size_t kBbsTagMax = 8;
inline constexpr std::size_t kBbsNameMax = 60;
// A BBS's calls at once when its line gives no slots=, and the most a line
// may give.
inline constexpr int kDefaultBbsSlots = 8;
inline constexpr int kBbsSlotsMax = 250;

// An address, or a range of them: IPv4 as four bytes, IPv6 as sixteen.
struct AddressRange {
    bool v6 = false;
    std::uint8_t bytes[16] = {};
    int prefixBits = 0;
};
// A text address ("192.0.2.7", "2001:db8::1", with "/bits" for a range).
[[nodiscard]] std::optional<AddressRange> ParseAddressRange(std::string_view text);
bool InRange(const AddressRange& range, std::string_view address);

struct ServedBbs {
    std::string tag;  // upper case
    std::string name;
    std::optional<std::uint16_t> port;
    std::optional<std::string> secret;
    std::vector<AddressRange> from;  // empty: from anywhere
    int slots = kDefaultBbsSlots;
    int line = 0;
};

struct ServerFile {
    std::vector<ServedBbs> bbses;
    // The game's own name, for the score page; the server's host name when
    // the file gives none.
    std::optional<std::string> title;
};

// A file that parses, or the one line that says where and what is wrong:
// "SERVER.KOR line 3: port 70000 is not a port (1 to 65535)".
struct ServerFileRead {
    std::optional<ServerFile> file;
    std::string fault;
};
ServerFileRead ParseServerFile(std::string_view text);
// SERVER.KOR of the game directory; a missing file is a fault too.
ServerFileRead ReadServerFile();

// One connection as the door sees it once the handshake is in.
struct ServerCaller {
    std::uint16_t localPort = 0;
    std::string peer;  // the peer's address, as text
    std::string clientUser;
    std::string serverUser;
};

struct ServerVerdict {
    bool accepted = false;
    const ServedBbs* bbs = nullptr;  // when known, accepted or not
    std::string leaderName;          // accepted: "[TAG]name"
    std::string reason;              // refused: why, fit for the log and the caller
};
// Which BBS the caller comes from and who it is, or why it is refused.
// Secrets are compared in constant time and never appear in a reason.
ServerVerdict JudgeCaller(const ServerFile& file, const ServerCaller& caller);

// The "[TAG]" a served player's leader name starts with, or nothing for a
// BBS's own caller.
std::string_view LeaderTag(std::string_view leaderName);

// One of `bbs`'s slots, for the call's whole life, or nothing when every
// one is taken. The count holds across every process of the server, and a
// slot comes free the moment its process ends, however it ends. Failing to
// open the lock file is fatal.
[[nodiscard]] std::optional<FileLock> ClaimBbsSlot(const ServedBbs& bbs);

// Whether a and b are the same, in time that depends on their lengths
// only.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace kv
