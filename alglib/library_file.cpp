/*
 * Looks the setting up on every call and keeps no copy.
 */
#include "alglib/library_file.h"

#include "platform/settings/settings.h"

namespace vq::alglib {

std::string AlgorithmLibraryFile() {
  return settings::Current().String("alglib.file").value_or("libcrypto.so.3");
}

}  // namespace vq::alglib
