// The result codes of the interface: LastResultCode and the iSuccess outputs. One table for
// every layer, so a code means the same wherever it is set.
#pragma once

namespace vq {

inline constexpr int kSuccess = 0;
inline constexpr int kDeclined = 1;          // iSuccess: the user answered No to an overwrite
inline constexpr int kArgumentInvalid = -1;  // empty argument / bad Type / separator missing
inline constexpr int kOtherFailure = -1;     // iSuccess: the other failure the member names
inline constexpr int kSigningFailed = -2;
inline constexpr int kSeparatorMissing = -3;
inline constexpr int kArgumentEmpty = -11;
inline constexpr int kWrongPfxPassword = -12;
inline constexpr int kPinRejected = -13;
inline constexpr int kKeySigningFailed = -14;
inline constexpr int kNotPfx = -20;
inline constexpr int kPfxCannotOpen = -21;
inline constexpr int kKeyImportFailed = -22;
inline constexpr int kCertInstallFailed = -23;
inline constexpr int kSealTooLarge = -24;
inline constexpr int kSealWriteFailed = -25;
inline constexpr int kNewPinOrPfxFailed = -26;
inline constexpr int kStoredPfxUnreadable = -29;
inline constexpr int kStoreWriteFailed = -30;
inline constexpr int kNoPfxForCid = -31;
inline constexpr int kCidHoldsNothing = -32;
inline constexpr int kDeleteFailed = -33;

}  // namespace vq
