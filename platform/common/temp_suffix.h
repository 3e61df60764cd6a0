// The name ending of a file written beside its target before it replaces it: ".tmp-" and 16
// random hex digits, so that two writers never pick the same file (".tmp" when the system gives
// no random bytes; the file is then created exclusively and a clash fails instead).
#pragma once

#include <string>

namespace vq {

std::string TempSuffix();

}  // namespace vq
