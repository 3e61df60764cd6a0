// The three identifiers of the module: class VQ_TovrinL, interface IVQ_TovrinL and type library
// VQ_TOVRINLib. Generated once; they never change (clients and registrations depend on them).
#pragma once

#include "platform/automation/com_types.h"

namespace vq::control {

// {2969BFC1-796D-4D7B-B9D2-007FE9085A66}
inline constexpr CLSID CLSID_VQ_TovrinL = {
    0x2969BFC1, 0x796D, 0x4D7B, {0xB9, 0xD2, 0x00, 0x7F, 0xE9, 0x08, 0x5A, 0x66}};
// {9DB5984C-A21B-4DF4-8216-9D64C15E5C6B}
inline constexpr IID IID_IVQ_TovrinL = {
    0x9DB5984C, 0xA21B, 0x4DF4, {0x82, 0x16, 0x9D, 0x64, 0xC1, 0x5E, 0x5C, 0x6B}};
// {08F63C32-F512-468E-9883-562E94D2D287}
inline constexpr GUID LIBID_VQ_TOVRINLib = {
    0x08F63C32, 0xF512, 0x468E, {0x98, 0x83, 0x56, 0x2E, 0x94, 0xD2, 0xD2, 0x87}};

inline constexpr const char* kClsidText = "{2969BFC1-796D-4D7B-B9D2-007FE9085A66}";
inline constexpr const char* kIidText = "{9DB5984C-A21B-4DF4-8216-9D64C15E5C6B}";
inline constexpr const char* kLibidText = "{08F63C32-F512-468E-9883-562E94D2D287}";

inline constexpr const char* kProgId = "VQ_Tovrin.VQ_TovrinL.1";
inline constexpr const char* kVersionIndependentProgId = "VQ_Tovrin.VQ_TovrinL";

}  // namespace vq::control
