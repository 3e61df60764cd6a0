/*
 * Reads the setting anew on each call.
 */
#include "alglib/pfx_profile.h"

#include "platform/settings/settings.h"

namespace vq::alglib {

PfxProfile CurrentPfxProfile() {
  // An empty optional equals no string, and case counts: "Legacy" gives LibraryDefaults.
  return settings::Current().String("alglib.pfx_profile") == "legacy" ? PfxProfile::Legacy
                                                                      : PfxProfile::LibraryDefaults;
}

}  // namespace vq::alglib
