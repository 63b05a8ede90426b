/*
 * Reads meaning out of a drop file's raw values: two yes-or-no answers from flags and text, and a
 * speed from leading digits.
 */
#include "door/base/drop_info.h"

#include <cstddef>
#include <cstdint>

namespace kv {

bool IsLocalCall(const DropFileInfo& d) { return d.baudText == "KB" || d.comPort == 0 || d.remoteFlag == 0; }

bool IsAnsiCall(const DropFileInfo& d) { return d.ansiFlag == 1; }

std::int32_t LineSpeed(const DropFileInfo& d) {
    std::size_t i = 0;
    while (i < d.baudText.size() && (d.baudText[i] == ' ' || d.baudText[i] == '\t')) ++i;
    std::int32_t v = 0;
    for (; i < d.baudText.size() && d.baudText[i] >= '0' && d.baudText[i] <= '9'; ++i) {
        // Checked before multiplying: at most 100000000 * 10 + 9 fits an int32.
        if (v > 100000000) return 0;  // no line runs that fast
        v = v * 10 + (d.baudText[i] - '0');
    }
    return v;
}

}  // namespace kv
