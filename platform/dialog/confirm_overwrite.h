// ConfirmOverwrite: the component's yes/no question before it replaces something the user keeps
// (a stored certificate or seal, the token's container), with the caption "Prompt" ("提示"). The
// question and the caption are in the user's language (the Chinese texts are the component's
// original ones).
#pragma once

#include <string_view>

namespace vq::dialog {

// Asks `questionUtf8` (converted to the local code page, as the question box takes it). True only
// for an explicit Yes: No, no way to ask and a failed dialog all keep what is there.
bool ConfirmOverwrite(std::string_view questionUtf8);

}  // namespace vq::dialog
