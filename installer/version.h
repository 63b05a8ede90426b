#pragma once

namespace korsetup {

// The installer's version, shown in its banner and by `korsetup --version`.
extern const char kVersion[];

}  // namespace korsetup
