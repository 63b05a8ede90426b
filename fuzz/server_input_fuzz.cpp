// What a game server reads from strangers and from its sysop: the rlogin
// handshake (however it is split), the window size in the keys, and
// SERVER.KOR with the verdicts drawn from it. Nothing crashes, a handshake
// reads the same at every split, and what is accepted keeps to the limits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "door/data/server_file.h"
#include "door/formats/gang_record.h"
#include "door/platform/rlogin.h"
#include "fuzz/fuzz_check.h"

namespace {

// Bytes from 0x80 up are accepted; the cast keeps them from comparing as negative.
void CheckField(const std::string& f) {
    FUZZ_CHECK(f.size() <= kv::kRloginFieldMax);
    for (char c : f) FUZZ_CHECK(static_cast<std::uint8_t>(c) >= 0x20 && c != 0x7F);
}

// One reader gets the input whole, the other in two pieces. split must not exceed raw.size(), or
// substr throws; 0 and raw.size() are valid and feed one empty piece.
void Handshake(std::string_view raw, std::size_t split) {
    kv::RloginHandshakeReader whole;
    whole.Feed(raw);
    kv::RloginHandshakeReader parts;
    parts.Feed(raw.substr(0, split));
    parts.Feed(raw.substr(split));
    FUZZ_CHECK(whole.state() == parts.state());
    FUZZ_CHECK(whole.Fault() == parts.Fault());
    // Failed and unfinished handshakes need only agree on state and fault, which were compared
    // above; the fields are read once the state is Done.
    if (whole.state() != kv::RloginHandshakeReader::State::Done) return;
    const kv::RloginHandshake& a = whole.handshake();
    const kv::RloginHandshake& b = parts.handshake();
    FUZZ_CHECK(a.clientUser == b.clientUser && a.serverUser == b.serverUser);
    FUZZ_CHECK(a.terminalType == b.terminalType && a.speed == b.speed);
    FUZZ_CHECK(whole.Rest() == parts.Rest());
    CheckField(a.clientUser);
    CheckField(a.serverUser);
    CheckField(a.terminalType);
    // The keys after the handshake are the input's last bytes.
    FUZZ_CHECK(whole.Rest().size() < raw.size());
    FUZZ_CHECK(raw.substr(raw.size() - whole.Rest().size()) == whole.Rest());
}

// Builds the same keys twice, once plain and once with window-size messages mixed in, and expects
// the reader to remove exactly the messages. Keys "ab" with one message after the a make 14 bytes
// on the wire and must come back as "ab".
void WindowSize(FuzzedDataProvider& fdp) {
    const std::string keys = fdp.ConsumeRandomLengthString(64);
    std::string wire;
    std::string plain;
    for (char c : keys) {
        // 0xFF opens a window-size message, so as a key it could not be told from the start of
        // one. It is left out of both strings.
        if (static_cast<std::uint8_t>(c) == 0xFF) continue;
        plain.push_back(c);
        wire.push_back(c);
        if (fdp.remaining_bytes() > 0 && fdp.ConsumeBool()) {
            wire += "\xff\xffss";
            // The eight size bytes can have any value, 0xFF too, so the reader has to go by their
            // count.
            for (int i = 0; i < 8; ++i) wire.push_back(static_cast<char>(fdp.ConsumeIntegral<std::uint8_t>()));
        }
    }
    kv::RloginInput in;
    std::string got;
    for (char c : wire) {
        std::uint8_t out[4];
        // One byte may yield nothing, while a message is being read, or up to the four bytes that
        // out can hold.
        const int n = in.Feed(static_cast<std::uint8_t>(c), out);
        FUZZ_CHECK(n >= 0 && n <= 4);
        got.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
    }
    FUZZ_CHECK(got == plain);
}

void ServerFile(std::string_view text, FuzzedDataProvider& fdp) {
    const kv::ServerFileRead r = kv::ParseServerFile(text);
    // Exactly one of the two is set: a parsed file or a fault to report.
    FUZZ_CHECK(r.file.has_value() == r.fault.empty());
    if (!r.file) {
        FUZZ_CHECK(r.fault.rfind("SERVER.KOR", 0) == 0);
        FUZZ_CHECK(r.fault.find('\n') == std::string::npos);
        return;
    }
    kv::ServerCaller c;
    c.localPort = fdp.ConsumeIntegral<std::uint16_t>();
    c.peer = fdp.ConsumeBool() ? "127.0.0.1" : "::1";
    c.clientUser = fdp.ConsumeRandomLengthString(16);
    c.serverUser = fdp.ConsumeRandomLengthString(48);
    const kv::ServerVerdict v = kv::JudgeCaller(*r.file, c);
    // A refusal needs a reason, and an accepted caller has none.
    FUZZ_CHECK(v.accepted == v.reason.empty());
    if (v.accepted) {
        FUZZ_CHECK(v.bbs != nullptr);
        FUZZ_CHECK(v.leaderName.size() <= kv::kLeaderNameCapacity);
        // The leader name carries its BBS's tag in brackets, and LeaderTag must read the same tag
        // back: a tag AB gives a name that begins with [AB].
        FUZZ_CHECK(v.leaderName.rfind("[" + v.bbs->tag + "]", 0) == 0);
        FUZZ_CHECK(kv::LeaderTag(v.leaderName) == "[" + v.bbs->tag + "]");
        if (v.bbs->secret) FUZZ_CHECK(c.clientUser == *v.bbs->secret);
        if (!v.bbs->port) FUZZ_CHECK(c.serverUser.rfind("[", 0) == 0);
    }
    for (const kv::ServedBbs& b : r.file->bbses) {
        // A refusal must not reveal a BBS's secret. Secrets under 4 characters are exempt, as they
        // can turn up in ordinary words by chance.
        if (b.secret) FUZZ_CHECK(v.reason.find(*b.secret) == std::string::npos || b.secret->size() < 4);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    // The first byte also picks the split, from 0 to size inclusive: with 9 bytes and a first byte
    // of 25, 25 % 10 splits after 5. An empty input has no first byte to read.
    Handshake(raw, size == 0 ? 0 : data[0] % (size + 1));
    FuzzedDataProvider fdp(data, size);
    WindowSize(fdp);
    const std::string text = fdp.ConsumeRandomLengthString(512);
    // The caller's fields come from whatever WindowSize and the file text have left in fdp.
    ServerFile(text, fdp);
    return 0;
}
