// The seal records of the local credential store: seal texts kept under a CID.
//
// Arguments are already tested for emptiness (by their byte length, before conversion) and
// converted by the control object; a seal text that converts to nothing is stored empty. Texts are
// local code-page text. ResultCode answers are the iSuccess codes; optional texts are absent on
// every failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result_codes/result_codes.h"

namespace vq::store {

ResultCode ImportSealToReg(std::string_view cid, std::string_view sealText);
std::optional<std::string> GetSealByCID(std::string_view cid);

}  // namespace vq::store
