/*
 * Answers -21 for any input and reads none of its arguments.
 */
#include "token/token_members.h"

namespace vq::token {

int ImportPFX(std::string_view, const SecretU16&, const SecretString&, const SecretString&) {
  return -21;
}

}  // namespace vq::token
