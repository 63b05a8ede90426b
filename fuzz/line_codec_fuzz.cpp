// The caller's line codecs: the game's data, wrapped the way a telnet client
// or a UTF-8 terminal sends it, comes back exactly, however the commands fall
// between the bytes; and any bytes at all are safe to feed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "door/base/console_text.h"
#include "door/platform/line_codec.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr std::uint8_t kIac = kv::kTelnetIac;
constexpr std::uint8_t kSb = 250, kSe = 240;

template <typename Decoder>
std::string Decode(std::string_view in) {
    Decoder d;
    std::string out;
    for (char c : in) {
        const int b = d.Feed(static_cast<std::uint8_t>(c));
        FUZZ_CHECK(b >= -1 && b <= 255);
        if (b >= 0) out.push_back(static_cast<char>(b));
    }
    return out;
}

// A command a client may send: a two-byte one, an option negotiation, or a
// subnegotiation whose 255s are doubled.
void AppendCommand(FuzzedDataProvider& fdp, std::string& out) {
    out.push_back(static_cast<char>(kIac));
    switch (fdp.ConsumeIntegralInRange(0, 2)) {
        case 0: out.push_back(static_cast<char>(fdp.ConsumeIntegralInRange<std::uint8_t>(241, 249))); return;
        case 1:
            out.push_back(static_cast<char>(fdp.ConsumeIntegralInRange<std::uint8_t>(251, 254)));
            out.push_back(static_cast<char>(fdp.ConsumeIntegral<std::uint8_t>()));
            return;
        default: {
            out.push_back(static_cast<char>(kSb));
            const std::string body = fdp.ConsumeRandomLengthString(16);
            for (char c : body) {
                out.push_back(c);
                if (static_cast<std::uint8_t>(c) == kIac) out.push_back(c);
            }
            out.push_back(static_cast<char>(kIac));
            out.push_back(static_cast<char>(kSe));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::string anyTelnet = Decode<kv::TelnetInput>(raw);
    FUZZ_CHECK(anyTelnet.size() <= raw.size());
    if (raw.find(static_cast<char>(kIac)) == std::string_view::npos) FUZZ_CHECK(anyTelnet == raw);
    Decode<kv::Utf8Input>(raw);

    FuzzedDataProvider fdp(data, size);
    const std::string game = fdp.ConsumeRandomLengthString(256);

    std::string wire;
    for (char c : game) {
        while (fdp.remaining_bytes() > 0 && fdp.ConsumeBool()) AppendCommand(fdp, wire);
        wire.push_back(c);
        if (static_cast<std::uint8_t>(c) == kIac) wire.push_back(c);
    }
    FUZZ_CHECK(Decode<kv::TelnetInput>(wire) == game);

    std::string utf8;
    for (char c : game) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x80) utf8.push_back(c);
        else utf8 += kv::Cp437Utf8(b);
    }
    FUZZ_CHECK(Decode<kv::Utf8Input>(utf8) == game);
    return 0;
}
