// The machine identity: the text that binds a personal-store certificate to this computer.
//
// It is the serial field that one of the first four drives reports through the SMART drive
// interface (the highest-numbered drive that was asked and answered), taken as the drive gives
// it: blanks kept, ending at its first zero byte, at most 20 characters. When no serial is had,
// it is the computer's NetBIOS name. Nothing is cached: every call asks the drives anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vq::signing {

inline constexpr std::size_t kSerialTextSize = 21;  // 20 characters and the terminator

// GetMachineIdentity: writes the identity, zero-terminated, into `identity`. False when the buffer
// is empty or too small for the identity, or when neither a disk serial nor a computer name is
// had; then `identity` holds nothing of meaning.
bool GetMachineIdentity(std::span<char> identity);

// ReadDiskSerial: the disk serial, by the path of the platform id (9x: one SMART driver for all
// drives; NT: one handle per physical drive), as 21 zero-terminated bytes at the start of
// `serial`. False for any other platform, for a failing path, for an empty serial and for a
// buffer of fewer than 21 bytes.
bool ReadDiskSerial(std::span<char> serial);

// SwapBytePairs: exchanges the two bytes of every 16-bit word of `field`; a last odd byte stays.
void SwapBytePairs(std::span<std::uint8_t> field);

}  // namespace vq::signing
