/*
 * Builds a child's environment as a list of strings: this process's entries are copied and
 * filtered, then each change is applied to the result.
 */
#include "tests/support/child_env.h"

#include <cstring>

extern char** environ;

namespace kvtest {

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "KORVASH_", 8) != 0) env.emplace_back(*e);
    for (const std::string& c : changes) {
        const bool remove = !c.empty() && c[0] == '-';
        const std::string name = remove ? c.substr(1) : c.substr(0, c.find('='));
        // Matching through the '=' spares longer names: a change to PATH leaves PATHEXT=x in
        // place.
        std::erase_if(env, [&](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
        if (!remove) env.push_back(c);
    }
    return env;
}

}  // namespace kvtest
