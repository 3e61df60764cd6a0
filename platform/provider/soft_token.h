// The default soft token: a SoftHSM2 token in directory `token.directory`, with a SoftHSM2
// configuration file written by us, created and initialised on first use. Only platform/provider
// includes this.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/provider/pkcs11_calls.h"
#include "platform/provider/provider_table.h"
#include "platform/provider/status.h"

namespace vq::provider::detail {

// The configuration file's name inside the token directory. SoftHSM2 keeps its tokens in
// subdirectories and ignores plain files there.
inline constexpr const char* kSoftHsmConfigName = "softhsm2.conf";

// Creates the directory (mode 0700) and writes DIR/softhsm2.conf naming DIR as SoftHSM2's token
// directory; answers the file's path, or nothing when either cannot be done.
std::optional<std::string> WriteSoftTokenConfig(const std::filesystem::path& directory);

// The slot whose token carries the label (none: the first slot with an initialised token).
std::optional<CK_SLOT_ID> FindTokenSlot(CK_FUNCTION_LIST* functions,
                                        const std::optional<std::string>& label);

// Initialises a free SoftHSM2 slot as the token of that label, with the SO PIN and user PIN of
// the settings. Other processes are kept out by a lock file in the token directory.
Status CreateSoftToken(CK_FUNCTION_LIST* functions, std::string_view label,
                       const SoftTokenSettings& settings);

// Sets the initial user PIN on a soft token that has none yet (a creation cut short).
Status EnsureSoftTokenUserPin(CK_FUNCTION_LIST* functions, CK_SLOT_ID slot,
                              const SoftTokenSettings& settings);

}  // namespace vq::provider::detail
