// FormatOutcome: how a format of the token ended, as VQFormatKey answers it and the progress
// line "result CODE" prints it (the enumerators carry those numbers).
#pragma once

namespace vq::device {

enum class [[nodiscard]] FormatOutcome : int{
    Ok = 0,            // the token was opened and the sequence sent, whatever the token answered
    NoToken = -21,     // no token: nothing but INQUIRY reached any disk
    OpenFailed = -22,  // the token could not be opened or no longer answers as one; nothing sent
};

}  // namespace vq::device
