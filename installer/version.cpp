/*
 * Holds the version string; the header's extern gives this const array external linkage.
 */
#include "installer/version.h"

namespace korsetup {
const char kVersion[] = "1.2a";
}
