// CHAIN.TXT from any bytes: either values or the one fatal report, never a
// crash, a read past the text or an unprintable report; and the values read
// back the same from a clean file written from them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/base/errors.h"
#include "door/runtime/drop_file.h"
#include "fuzz/fuzz_check.h"

namespace {

bool SameValues(const kv::DropFileInfo& a, const kv::DropFileInfo& b) {
    return a.callerName == b.callerName && a.securityLevel == b.securityLevel && a.ansiFlag == b.ansiFlag &&
           a.remoteFlag == b.remoteFlag && a.baudText == b.baudText && a.comPort == b.comPort &&
           a.systemName == b.systemName && a.bbsSysopName == b.bbsSysopName;
}

void CheckText(const std::string& s) {
    FUZZ_CHECK(s.size() <= 255);
    FUZZ_CHECK(s.find('\n') == std::string::npos);
    FUZZ_CHECK(s.find('\x1A') == std::string::npos);
}

// The 23 lines as a host writes them, CR LF ended.
std::string Written(const kv::DropFileInfo& d) {
    const std::string lines[] = {"1",
                                 d.callerName,
                                 "REAL NAME",
                                 "",
                                 "30",
                                 "M",
                                 "0.00",
                                 "01/01/99",
                                 "80",
                                 "25",
                                 std::to_string(d.securityLevel),
                                 "0",
                                 "0",
                                 std::to_string(d.ansiFlag),
                                 std::to_string(d.remoteFlag),
                                 "3600",
                                 "C:\\FILES",
                                 "C:\\DATA",
                                 "SYSOP.LOG",
                                 d.baudText,
                                 std::to_string(d.comPort),
                                 d.systemName,
                                 d.bbsSysopName};
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
}

struct Outcome {
    bool ok = false;
    kv::DropFileInfo info;
    kv::FatalIoError error{0, {}};
};

Outcome Parse(std::string_view text) {
    Outcome o;
    try {
        o.info = kv::ParseDropFile(text);
        o.ok = true;
    } catch (const kv::FatalIoError& e) {
        o.error = e;
    }
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Outcome o = Parse(text);

    // Nothing after a Ctrl-Z is read.
    const Outcome cut = Parse(text.substr(0, text.find('\x1A')));
    FUZZ_CHECK(cut.ok == o.ok);

    if (!o.ok) {
        FUZZ_CHECK(o.error.code == kv::kErrBadNumericFormat);
        FUZZ_CHECK(cut.error.code == o.error.code && std::string_view(cut.error.what()) == o.error.what());
        // The report goes to the sysop's screen as it is.
        for (char c : std::string_view(o.error.what())) FUZZ_CHECK(c >= 0x20 && c < 0x7F);
        return 0;
    }
    FUZZ_CHECK(SameValues(cut.info, o.info));
    for (const std::string* s : {&o.info.callerName, &o.info.baudText, &o.info.systemName, &o.info.bbsSysopName})
        CheckText(*s);

    const Outcome again = Parse(Written(o.info));
    FUZZ_CHECK(again.ok && SameValues(again.info, o.info));
    return 0;
}
