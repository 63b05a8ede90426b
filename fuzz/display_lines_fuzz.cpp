// The display-file reader: any bytes, in any pieces, give lines of at most
// 255 characters with no line end or Ctrl-Z in them, the same lines read
// whole or in pieces; and the bytes sent in bulk are exactly those lines,
// each followed by CR LF.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "door/platform/text_lines.h"
#include "door/runtime/display.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    // Where the text is cut into pieces, as reads of a file would cut it.
    std::vector<std::size_t> cuts;
    const int pieces = fdp.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < pieces; ++i) cuts.push_back(fdp.ConsumeIntegralInRange<std::size_t>(0, 300));
    const std::string text = fdp.ConsumeRemainingBytesAsString();

    const std::vector<std::string> whole = kv::TextLines(text);
    std::string want;
    for (const std::string& line : whole) {
        FUZZ_CHECK(line.size() <= kv::kMaxTextLine);
        FUZZ_CHECK(line.find_first_of("\r\n\x1a") == std::string::npos);
        want += line + "\r\n";
    }
    // The text ends at the first Ctrl-Z; a line without a line end counts.
    const std::string_view body = std::string_view(text).substr(0, text.find('\x1a'));
    std::size_t lineEnds = 0;
    for (const char c : body) lineEnds += c == '\r' || c == '\n';
    FUZZ_CHECK(whole.size() <= lineEnds + 1);
    if (lineEnds == 0) FUZZ_CHECK(whole.size() == (body.empty() ? 0u : 1u));

    kv::TextLineReader reader;
    kv::LineBytes bulk;
    std::vector<std::string> lines;
    std::string sent;
    bool readerMore = true, bulkMore = true;
    std::string_view rest(text);
    for (const std::size_t cut : cuts) {
        const std::string_view piece = rest.substr(0, cut);
        rest.remove_prefix(piece.size());
        if (readerMore) readerMore = reader.Add(piece, lines);
        if (bulkMore) bulkMore = bulk.Add(piece, sent);
        FUZZ_CHECK(readerMore == bulkMore);
    }
    if (readerMore) reader.Add(rest, lines);
    if (bulkMore) bulk.Add(rest, sent);
    reader.Finish(lines);
    bulk.Finish(sent);

    FUZZ_CHECK(lines == whole);
    FUZZ_CHECK(sent == want);
    return 0;
}
