/*
 * Reads SERVER.KOR into a list of BBSes and decides from it who may play. ParseServerFile cuts
 * each line into fields, lets Bbs or Title check them, and gives either a whole file or the first
 * fault with its line number. JudgeCaller matches a caller against that list by port or tag, then
 * checks the secret, the address and the name, and builds the tagged leader name that LeaderTag
 * later takes apart. ClaimBbsSlot limits how many calls a BBS has at once. Tags are kept in upper
 * case from parsing onward, and the comparisons rely on that.
 */
#include "door/data/server_file.h"

#include <arpa/inet.h>
#include <cstring>

#include "door/formats/game_files.h"
#include "door/formats/gang_record.h"
#include "door/platform/files.h"

namespace kv {

namespace {

// Changes only a to z, whatever the locale; other bytes stay as they are.
std::string Upper(std::string_view v) {
    std::string out(v);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Keys are kept as written and compared exactly, so TAG= is an unknown key. Values come without
// their quotes.
struct Field {
    std::string key;
    std::string value;
};

// The key=value fields of one line, or the fault.
std::optional<std::vector<Field>> Fields(std::string_view line, std::string& fault) {
    // The line tag=XA name="Xanadu" # first gives two fields, tag with XA and name with Xanadu. An
    // empty list means a blank line or one with only a comment; no value at all means a fault.
    std::vector<Field> out;
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i == line.size() || line[i] == '#') return out;
        const std::size_t start = i;
        while (i < line.size() && line[i] != '=' && !IsBlank(line[i]) && line[i] != '#') ++i;
        // A key must run straight into its '=', so "tag =XA" is refused with "tag" as the word
        // that is not key=value.
        if (i == line.size() || line[i] != '=') {
            fault = "\"" + std::string(line.substr(start, i - start)) + "\" is not key=value";
            return std::nullopt;
        }
        Field f;
        f.key = std::string(line.substr(start, i - start));
        ++i;
        if (i < line.size() && line[i] == '"') {
            // A quoted value runs to the next quote and may hold blanks and '#'. There is no
            // escape, so it cannot hold a quote itself.
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) {
                fault = "the quote after " + f.key + "= is not closed";
                return std::nullopt;
            }
            f.value = std::string(line.substr(i + 1, close - i - 1));
            i = close + 1;
            if (i < line.size() && !IsBlank(line[i]) && line[i] != '#') {
                fault = "no blank after the quoted " + f.key + "=";
                return std::nullopt;
            }
        } else {
            // An unquoted value ends at a blank or a '#', so name=A#1 gives just A. It may also be
            // empty; the checks for each key decide whether that is allowed.
            const std::size_t vstart = i;
            while (i < line.size() && !IsBlank(line[i]) && line[i] != '#') ++i;
            f.value = std::string(line.substr(vstart, i - vstart));
        }
        out.push_back(std::move(f));
    }
}

// Only control bytes fail. Bytes from 0x80 up pass, so names may use the accented letters of code
// page 437. An empty text passes too, and callers test for that themselves.
bool Printable(std::string_view v) {
    for (char c : v) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return false;
    }
    return true;
}

// A whole number from 1 to 65535.
std::optional<std::uint16_t> Number(std::string_view v) {
    // Five digits at most keeps the sum below 100,000, well inside an int, before the range is
    // checked. Leading zeros are accepted within that length: 00080 is 80.
    if (v.empty() || v.size() > 5) return std::nullopt;
    int n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

// Reads one BBS's line; the fault names what is wrong.
std::optional<ServedBbs> Bbs(const std::vector<Field>& fields, std::string& fault) {
    ServedBbs b;
    // Flags catch a repeated or absent key where the field itself cannot show it. The port and the
    // secret need none, as they are optionals.
    bool haveTag = false, haveName = false, haveFrom = false, haveSlots = false;
    for (const Field& f : fields) {
        if (f.key == "tag") {
            // The comma operator sets `fault` first and then returns nothing; the refusals below
            // use the same form.
            if (haveTag) return fault = "tag= is given twice", std::nullopt;
            haveTag = true;
            if (f.value.empty() || f.value.size() > kBbsTagMax)
                return fault = "the tag must be 1 to " + std::to_string(kBbsTagMax) + " letters or digits",
                       std::nullopt;
            for (char c : f.value)
                if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
                    return fault = "the tag \"" + f.value + "\" holds a character other than a letter or digit",
                           std::nullopt;
            // JudgeCaller raises a caller's tag to upper case before comparing, and LeaderTag
            // accepts only upper case, so the stored form has to match.
            b.tag = Upper(f.value);
        } else if (f.key == "name") {
            if (haveName) return fault = "name= is given twice", std::nullopt;
            haveName = true;
            if (f.value.empty() || f.value.size() > kBbsNameMax || !Printable(f.value))
                return fault = "the name must be 1 to " + std::to_string(kBbsNameMax) + " printable characters",
                       std::nullopt;
            b.name = f.value;
        } else if (f.key == "port") {
            if (b.port) return fault = "port= is given twice", std::nullopt;
            b.port = Number(f.value);
            if (!b.port) return fault = "port " + f.value + " is not a port (1 to 65535)", std::nullopt;
        } else if (f.key == "secret") {
            if (b.secret) return fault = "secret= is given twice", std::nullopt;
            if (f.value.empty() || !Printable(f.value))
                return fault = "the secret must be printable and not empty", std::nullopt;
            b.secret = f.value;
        } else if (f.key == "from") {
            if (haveFrom) return fault = "from= is given twice", std::nullopt;
            haveFrom = true;
            std::string_view rest = f.value;
            for (;;) {
                const std::size_t comma = rest.find(',');
                // Without a comma the item is the whole rest. A trailing comma leaves an empty
                // last item, which ParseAddressRange refuses.
                const std::string_view item = rest.substr(0, comma);
                const auto range = ParseAddressRange(item);
                if (!range)
                    return fault = "\"" + std::string(item) + "\" is not an address or address/bits", std::nullopt;
                b.from.push_back(*range);
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        } else if (f.key == "slots") {
            if (haveSlots) return fault = "slots= is given twice", std::nullopt;
            haveSlots = true;
            const auto n = Number(f.value);
            if (!n || *n > kBbsSlotsMax)
                return fault =
                           "slots " + f.value + " is not a count of calls (1 to " + std::to_string(kBbsSlotsMax) + ")",
                       std::nullopt;
            b.slots = *n;
        } else if (f.key == "title") {
            return fault = "title= stands on a line of its own", std::nullopt;
        } else {
            return fault = "unknown key " + f.key + "= (tag, name, port, secret, from, slots)", std::nullopt;
        }
    }
    // from= and slots= may be left out: an empty `from` puts no limit on the address, and `slots`
    // keeps its initial value.
    if (!haveTag) return fault = "no tag=", std::nullopt;
    if (!haveName) return fault = "no name=", std::nullopt;
    // One of the two has to identify the BBS. JudgeCaller counts on this: a BBS it finds by tag
    // alone has no port, and so must have a secret.
    if (!b.port && !b.secret) return fault = "neither port= nor secret=", std::nullopt;
    return b;
}

// A title= line: the one field on its line, given once.
bool Title(const std::vector<Field>& fields, ServerFile& file, int titleLine, std::string& fault) {
    // The caller has checked that the first key is title, so there is a first field. `fault` must
    // come in empty, since the result is read from it.
    const std::string& value = fields.front().value;
    if (fields.size() > 1) fault = "title= stands on a line of its own";
    else if (file.title) fault = "title= is already on line " + std::to_string(titleLine);
    else if (value.empty() || value.size() > kBbsNameMax || !Printable(value))
        fault = "the title must be 1 to " + std::to_string(kBbsNameMax) + " printable characters";
    else file.title = value;
    return fault.empty();
}

// Bit 0 is the highest bit of the first byte, the order in which an address prefix counts. Bit 10
// is in byte 1, shifted down by 5.
bool Bit(const std::uint8_t* bytes, int i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; }

}  // namespace

std::optional<AddressRange> ParseAddressRange(std::string_view text) {
    const std::size_t slash = text.find('/');
    // inet_pton needs a terminated string, which a part of a view is not, so the address is
    // copied.
    const std::string addr(text.substr(0, slash));
    AddressRange r;
    // A bare address gets the full prefix for its kind, 32 or 128 bits, and so is a range of just
    // itself.
    if (::inet_pton(AF_INET, addr.c_str(), r.bytes) == 1) {
        r.v6 = false;
        r.prefixBits = 32;
    } else if (::inet_pton(AF_INET6, addr.c_str(), r.bytes) == 1) {
        r.v6 = true;
        r.prefixBits = 128;
    } else {
        return std::nullopt;
    }
    if (slash != std::string_view::npos) {
        const std::string_view bits = text.substr(slash + 1);
        // Three digits are enough for 128 and keep the sum small. A prefix of 0 is allowed and
        // takes in every address of the same kind.
        if (bits.empty() || bits.size() > 3) return std::nullopt;
        int n = 0;
        for (char c : bits) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (n > r.prefixBits) return std::nullopt;
        r.prefixBits = n;
    }
    return r;
}

bool InRange(const AddressRange& range, std::string_view address) {
    const auto a = ParseAddressRange(address);
    // The caller's address must be a single one, so a slash is refused even though the parser
    // takes it. The two kinds do not mix: an IPv4 address written in its IPv6-mapped form is
    // outside every IPv4 range.
    if (!a || address.find('/') != std::string_view::npos || a->v6 != range.v6) return false;
    // Only the prefix is compared: a /16 range looks at the first two bytes, and whatever its own
    // text has after them does not matter.
    for (int i = 0; i < range.prefixBits; ++i)
        if (Bit(a->bytes, i) != Bit(range.bytes, i)) return false;
    return true;
}

ServerFileRead ParseServerFile(std::string_view text) {
    ServerFileRead out;
    ServerFile file;
    int number = 0;
    int titleLine = 0;
    // Returns a copy of `out` with the fault set and no file, so a caller never sees the lines
    // read before the bad one.
    const auto refuse = [&out, &number](std::string_view why) {
        out.fault.assign(kServerFileName).append(" line ").append(std::to_string(number)).append(": ").append(why);
        return out;
    };
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline, and the whole rest is then taken.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Lets files with CR LF line ends through the control character test below.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string fault;
        for (char c : line) {
            // A tab passes here because it counts as a blank between fields. Inside a quoted name
            // or secret, Printable still refuses it.
            const auto b = static_cast<unsigned char>(c);
            if ((b < 0x20 && c != '\t') || b == 0x7F) return refuse("a control character");
        }
        const auto fields = Fields(line, fault);
        if (!fields) return refuse(fault);
        if (fields->empty()) continue;
        // Only a title in first place is handled here; one further along a BBS's line is refused
        // by Bbs.
        if (fields->front().key == "title") {
            if (!Title(*fields, file, titleLine, fault)) return refuse(fault);
            titleLine = number;
            continue;
        }
        auto bbs = Bbs(*fields, fault);
        if (!bbs) return refuse(fault);
        bbs->line = number;
        // Tags and ports must each be unique, or JudgeCaller could match two BBSes. The tags are
        // in upper case by now, so xa and XA clash. BBSes without a port do not clash with each
        // other over it.
        for (const ServedBbs& other : file.bbses) {
            if (other.tag == bbs->tag) fault = "tag " + bbs->tag + " is already on line " + std::to_string(other.line);
            else if (bbs->port && other.port == bbs->port)
                fault = "port " + std::to_string(*bbs->port) + " is already on line " + std::to_string(other.line);
            if (!fault.empty()) return refuse(fault);
        }
        file.bbses.push_back(std::move(*bbs));
    }
    if (file.bbses.empty()) {
        out.fault = std::string(kServerFileName) + ": no BBS is named (a line like tag=XA name=\"Xanadu\" port=5601)";
        return out;
    }
    // Set only once every line has passed, so a result has either a file or a fault.
    out.file = std::move(file);
    return out;
}

ServerFileRead ReadServerFile() {
    const auto bytes = TryReadWholeFile(kServerFileName);
    if (!bytes) {
        ServerFileRead out;
        out.fault = std::string(kServerFileName) + " is missing from the game directory";
        return out;
    }
    return ParseServerFile(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::string_view LeaderTag(std::string_view leaderName) {
    // The result is a view into `leaderName`, brackets included, and lives only as long as that
    // text. "[XA]Bob" gives "[XA]", while "[]Bob", "[xa]Bob" and "Bob" give an empty view.
    if (leaderName.size() < 3 || leaderName.front() != '[') return {};
    const std::size_t close = leaderName.find(']');
    // The bracket's index is one more than the tag's length, so these limits mean 1 to kBbsTagMax
    // characters.
    if (close == std::string_view::npos || close < 2 || close > kBbsTagMax + 1) return {};
    for (std::size_t i = 1; i < close; ++i) {
        const char c = leaderName[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
    }
    return leaderName.substr(0, close + 1);
}

std::optional<FileLock> ClaimBbsSlot(const ServedBbs& bbs) {
    // Each BBS's slots are bytes of their own: the tag read as a number in
    // base 37 (tags are at most 8 letters or digits, so under 2^42), times
    // room for the most slots a line may give.
    std::int64_t tagNumber = 0;
    // A to Z count as 1 to 26 and 0 to 9 as 27 to 36. With no character worth zero, tags of
    // different lengths cannot share a number. XA is 24 * 37 + 1 = 889, so its slots begin at byte
    // 227584.
    for (const char c : bbs.tag) tagNumber = tagNumber * 37 + (c >= 'A' ? c - 'A' + 1 : c - '0' + 27);
    static_assert(kBbsSlotsMax <= 256);
    for (int slot = 0; slot < bbs.slots; ++slot) {
        // The first slot that is free is taken. The returned lock is the claim itself, so the
        // caller must keep it for as long as the call lasts; nothing comes back when every slot is
        // held.
        auto held = FileLock::TryAcquireByte(kSlotLockName, LockMode::Exclusive, tagNumber * 256 + slot);
        if (held) return held;
    }
    return std::nullopt;
}

bool SameSecret(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() > b.size() ? a.size() : b.size();
    // Unequal lengths count as a difference from the start, so a text followed by zero bytes does
    // not equal the shorter one. The loop goes through every byte without stopping at the first
    // mismatch, so its length does not show how much matched.
    unsigned diff = a.size() == b.size() ? 0U : 1U;
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0U;
        const auto y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0U;
        diff |= x ^ y;
    }
    return diff == 0;
}

ServerVerdict JudgeCaller(const ServerFile& file, const ServerCaller& caller) {
    // `bbs` will point into `file`, which must outlive the verdict. It is also set on refusals
    // made after the BBS was recognised, while `accepted` is set only at the very end.
    ServerVerdict v;
    std::string tag;
    std::string name = caller.serverUser;
    bool tagged = false;
    if (!name.empty() && name.front() == '[') {
        const std::size_t close = name.find(']');
        if (close == std::string::npos) {
            v.reason = "the server user has a '[' but no ']'";
            return v;
        }
        // "[xa]Bob" is split into the tag XA and the name Bob. An empty tag still counts as tagged
        // and matches no BBS, since Bbs refuses empty ones.
        tag = Upper(name.substr(1, close - 1));
        name = name.substr(close + 1);
        tagged = true;
    }
    const ServedBbs* byPort = nullptr;
    const ServedBbs* byTag = nullptr;
    for (const ServedBbs& b : file.bbses) {
        if (b.port && *b.port == caller.localPort) byPort = &b;
        if (tagged && b.tag == tag) byTag = &b;
    }
    // The port decides first. A caller on a BBS's own port needs no tag, but one that is given has
    // to agree.
    if (byPort) {
        v.bbs = byPort;
        if (tagged && tag != byPort->tag) {
            v.reason =
                "tag " + tag + " on port " + std::to_string(caller.localPort) + ", which is " + byPort->tag + "'s";
            return v;
        }
    } else {
        if (!tagged) {
            v.reason = "no BBS tag, and port " + std::to_string(caller.localPort) + " is no BBS's";
            return v;
        }
        if (!byTag) {
            v.reason = "unknown BBS tag " + tag;
            return v;
        }
        v.bbs = byTag;
        // A BBS with a port of its own is reachable only there; its tag on another port is
        // refused, even with the right secret.
        if (byTag->port) {
            v.reason = "tag " + tag + " on port " + std::to_string(caller.localPort) + ", but " + tag +
                       " connects on port " + std::to_string(*byTag->port);
            return v;
        }
    }
    const ServedBbs& bbs = *v.bbs;
    // The caller gives the secret in the client user name.
    if (bbs.secret && !SameSecret(caller.clientUser, *bbs.secret)) {
        v.reason = "wrong secret";
        return v;
    }
    if (!bbs.from.empty()) {
        bool allowed = false;
        for (const AddressRange& r : bbs.from) allowed = allowed || InRange(r, caller.peer);
        if (!allowed) {
            v.reason = "address " + caller.peer + " is not in " + bbs.tag + "'s from=";
            return v;
        }
    }
    if (name.empty()) {
        v.reason = "no player name after the tag";
        return v;
    }
    // Such a name would look like another player's, or like a player of
    // another BBS, on every list that shows it.
    if (name.front() == ' ' || static_cast<unsigned char>(name.front()) == 0xFF) {
        v.reason = "the player name starts with a blank";
        return v;
    }
    if (name.front() == '[') {
        v.reason = "the player name starts with a second bracketed tag";
        return v;
    }
    // The BBS's stored tag is used, not the caller's spelling, so a player has the same leader
    // name however the tag was typed or if it was left out.
    v.leaderName = "[" + bbs.tag + "]" + name;
    // A name that is too long is refused, not cut, because two long names could become the same
    // once shortened. The tag and its brackets count toward the limit.
    if (v.leaderName.size() > kLeaderNameCapacity) {
        v.reason = "the name " + v.leaderName + " is longer than the " + std::to_string(kLeaderNameCapacity) +
                   " characters a gang leader's name may have";
        v.leaderName.clear();
        return v;
    }
    v.accepted = true;
    return v;
}

}  // namespace kv
