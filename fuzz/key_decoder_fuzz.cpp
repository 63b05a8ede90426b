// The two input decoders keep their state between reads, so how the bytes
// were split into reads must not change what comes out. The first bytes of
// the input choose the splits; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "door/platform/key_decoder.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr std::uint8_t kEsc = 27;

bool IsScanCode(std::uint8_t b) {
    return (b >= 0x3B && b <= 0x44) || b == 0x85 || b == 0x86 || b == 0x47 || b == 0x48 || b == 0x49 || b == 0x4B ||
           b == 0x4D || b == 0x4F || b == 0x50 || b == 0x51 || b == 0x52 || b == 0x53;
}

std::string DecodeKeysWhole(std::span<const std::uint8_t> stream) {
    kv::KeyDecoder d;
    d.Feed(stream);
    d.EscapeTimeout();
    return d.TakeAll();
}

// Reads of the sizes given, taking decoded keys one by one in between as
// the keyboard reader does.
std::string DecodeKeysSplit(std::span<const std::uint8_t> stream, const std::vector<std::size_t>& cuts) {
    kv::KeyDecoder d;
    std::string out;
    std::size_t pos = 0;
    for (std::size_t cut : cuts) {
        const std::size_t n = std::min(cut, stream.size() - pos);
        d.Feed(stream.subspan(pos, n));
        pos += n;
        while (d.Ready()) out.push_back(static_cast<char>(d.Take()));
    }
    for (; pos < stream.size(); ++pos) d.Feed(stream[pos]);
    d.EscapeTimeout();
    FUZZ_CHECK(!d.InSequence());
    return out + d.TakeAll();
}

void CheckKeys(std::span<const std::uint8_t> stream, const std::vector<std::size_t>& cuts) {
    const std::string whole = DecodeKeysWhole(stream);
    FUZZ_CHECK(DecodeKeysSplit(stream, cuts) == whole);
    FUZZ_CHECK(DecodeKeysSplit(stream, std::vector<std::size_t>(stream.size(), 1)) == whole);

    // A 0 always starts a PC extended key; DEL never gets through.
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(whole[i]);
        FUZZ_CHECK(b != 127);
        if (b == 0) {
            FUZZ_CHECK(i + 1 < whole.size() && IsScanCode(static_cast<std::uint8_t>(whole[i + 1])));
            ++i;
        }
    }

    // With no escape in it, a stream only loses its NULs and has DEL as backspace.
    bool hasEscape = false;
    std::string plain;
    for (std::uint8_t b : stream) {
        if (b == kEsc) hasEscape = true;
        if (b != 0) plain.push_back(static_cast<char>(b == 127 ? 8 : b));
    }
    if (!hasEscape) FUZZ_CHECK(whole == plain);
}

std::string FilterRemote(std::span<const std::uint8_t> stream, const std::vector<std::size_t>& cuts) {
    kv::RemoteInputFilter f;
    std::string out;
    std::size_t pos = 0;
    std::size_t cut = 0;
    while (pos < stream.size()) {
        const std::size_t n = std::min(cut < cuts.size() ? cuts[cut++] : stream.size(), stream.size() - pos);
        for (std::size_t i = 0; i < n; ++i) {
            const int b = f.Feed(stream[pos + i]);
            FUZZ_CHECK(b >= -1 && b <= 255);
            if (b >= 0) out.push_back(static_cast<char>(b));
        }
        pos += n;
    }
    return out;
}

// The caller's clean-up written plainly, for streams without escapes.
std::string CleanPlain(std::span<const std::uint8_t> stream) {
    std::string out;
    bool afterCr = false;
    for (std::uint8_t b : stream) {
        const bool prevCr = afterCr;
        afterCr = b == 13;
        if (b == 13) out.push_back(13);
        else if ((b == 10 || b == 0) && prevCr) continue;
        else if (b == 10) out.push_back(13);
        else if (b == 127 || b == 8) out.push_back(8);
        else if (b >= 32) out.push_back(static_cast<char>(b));
    }
    return out;
}

void CheckRemote(std::span<const std::uint8_t> stream, const std::vector<std::size_t>& cuts) {
    const std::vector<std::size_t> whole{stream.size()};
    const std::string once = FilterRemote(stream, whole);
    FUZZ_CHECK(FilterRemote(stream, cuts) == once);
    FUZZ_CHECK(once.size() <= stream.size());
    // Nothing a caller types reaches another caller's screen as a control byte.
    for (char c : once) {
        const auto b = static_cast<std::uint8_t>(c);
        FUZZ_CHECK(b == 8 || b == 13 || (b >= 32 && b != 127));
    }
    bool hasEscape = false;
    for (std::uint8_t b : stream) hasEscape = hasEscape || b == kEsc;
    if (!hasEscape) FUZZ_CHECK(once == CleanPlain(stream));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    std::vector<std::size_t> cuts;
    const std::size_t cutCount = fdp.ConsumeIntegralInRange<std::size_t>(0, 16);
    for (std::size_t i = 0; i < cutCount; ++i) cuts.push_back(fdp.ConsumeIntegralInRange<std::size_t>(0, 24));
    const std::vector<std::uint8_t> stream = fdp.ConsumeRemainingBytes<std::uint8_t>();
    CheckKeys(stream, cuts);
    CheckRemote(stream, cuts);
    return 0;
}
