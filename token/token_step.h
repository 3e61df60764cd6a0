// What a token primitive answers: the step was done, or it was not, for whatever reason. The
// values are the ones the token members' steps compare against.
#pragma once

namespace vq::token {

enum class [[nodiscard]] TokenStep {
  Ok = 0,
  Failed = 1,
};

}  // namespace vq::token
