// Where the algorithm library comes from: setting `alglib.file`.
#pragma once

#include <string>

namespace vq::alglib {

// The file both entry-point tables load: a bare name is found by the system's library search,
// a name with a "/" is a path. Default: the system's OpenSSL 3 libcrypto.
std::string AlgorithmLibraryFile();

}  // namespace vq::alglib
