// The result codes of the interface: LastResultCode and the iSuccess outputs. One table for
// every layer, so a code means the same wherever it is set.
//
// A code travels as ResultCode through every layer; only control/, where the member writes it to
// LastResultCode or to iSuccess, turns it into the interface's number with Number().
#pragma once

namespace vq {

enum class [[nodiscard]] ResultCode : int {
  Ok = 0,
  Declined = 1,          // iSuccess: the user answered No to an overwrite
  ArgumentInvalid = -1,  // empty argument / bad Type / separator missing
  OtherFailure = -1,     // iSuccess: the other failure the member names
  SigningFailed = -2,
  SeparatorMissing = -3,
  ArgumentEmpty = -11,
  WrongPfxPassword = -12,
  PinRejected = -13,
  KeySigningFailed = -14,
  NotPfx = -20,
  PfxCannotOpen = -21,
  KeyImportFailed = -22,
  CertInstallFailed = -23,
  SealTooLarge = -24,
  SealWriteFailed = -25,
  NewPinOrPfxFailed = -26,
  StoredPfxUnreadable = -29,
  StoreWriteFailed = -30,
  NoPfxForCid = -31,
  CidHoldsNothing = -32,
  DeleteFailed = -33,
};

// The number the interface gives for `code`.
constexpr int Number(ResultCode code) {
  return static_cast<int>(code);
}

}  // namespace vq
