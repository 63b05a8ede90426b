// Every drop-file format of kv::DropFormats() from any bytes (the first byte
// picks the row): values or the one fatal report, never a crash; the name
// rule and the line speed on top.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/base/errors.h"
#include "door/runtime/drop_file.h"
#include "fuzz/fuzz_check.h"

namespace {

// Compares the eight parsed values but not the format field, which CheckParsed tests on its own.
bool SameValues(const kv::DropFileInfo& a, const kv::DropFileInfo& b) {
    return a.callerName == b.callerName && a.securityLevel == b.securityLevel && a.ansiFlag == b.ansiFlag &&
           a.remoteFlag == b.remoteFlag && a.baudText == b.baudText && a.comPort == b.comPort &&
           a.systemName == b.systemName && a.bbsSysopName == b.bbsSysopName;
}

// Only a FatalIoError is an accepted failure; any other exception escapes and counts as a crash.
void CheckParsed(kv::DropFileFormat format, std::string_view text) {
    kv::DropFileInfo d;
    try {
        d = kv::ParseDropFile(format, text);
    } catch (const kv::FatalIoError& e) {
        FUZZ_CHECK(e.code == kv::kErrBadNumericFormat);
        for (char c : std::string_view(e.what())) FUZZ_CHECK(c >= 0x20 && c < 0x7F);
        return;
    }
    FUZZ_CHECK(d.format == format);
    for (const std::string* s : {&d.callerName, &d.baudText, &d.systemName, &d.bbsSysopName}) {
        FUZZ_CHECK(s->size() <= 255);
        FUZZ_CHECK(s->find('\n') == std::string::npos);
    }
    // The overload without a format must agree with the ChainTxt row. It runs outside the try, so
    // a throw here, after the first parse succeeded, is a failure too.
    if (format == kv::DropFileFormat::ChainTxt) FUZZ_CHECK(SameValues(d, kv::ParseDropFile(text)));

    const std::int32_t speed = kv::LineSpeed(d);
    FUZZ_CHECK(speed >= 0);
    const std::size_t digits =
        std::find_if(d.baudText.begin(), d.baudText.end(), [](char c) { return c < '0' || c > '9'; }) -
        d.baudText.begin();
    // Leading digits alone decide the speed, so "19200,N" must give 19200. Nine digits is the
    // limit because 999999999 still fits in 32 bits, while ten could make stoi throw.
    if (digits > 0 && digits <= 9) FUZZ_CHECK(speed == std::stoi(d.baudText.substr(0, digits)));
    if (d.baudText.find_first_of("0123456789") == std::string::npos) FUZZ_CHECK(speed == 0);
}

// Works out the expected format from the upper-cased part after the last slash, so "x/door.sys"
// counts as DOOR.SYS. Other names starting with DOOR or DORINFO, such as "DORINFO2.DEF", are left
// unchecked.
void CheckName(std::string_view path) {
    const kv::DropFileFormat f = kv::DropFileFormatForName(path);
    const std::size_t slash = path.rfind('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "DOOR32.SYS") FUZZ_CHECK(f == kv::DropFileFormat::Door32Sys);
    else if (name == "DOOR.SYS") FUZZ_CHECK(f == kv::DropFileFormat::DoorSys);
    else if (name == "DORINFO1.DEF") FUZZ_CHECK(f == kv::DropFileFormat::DorinfoDef);
    else if (name.rfind("DOOR", 0) != 0 && name.rfind("DORINFO", 0) != 0) FUZZ_CHECK(f == kv::DropFileFormat::ChainTxt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no row to pick, and size - 1 would wrap round.
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto formats = kv::DropFormats();
    CheckParsed(formats[data[0] % formats.size()].format, text);
    // The same bytes serve again as a path, here of at most 63 characters.
    if (size <= 64) CheckName(text);
    return 0;
}
