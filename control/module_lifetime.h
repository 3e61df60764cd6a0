// What the module does when it is loaded into a process and when it leaves it.
#pragma once

namespace vq::control {

// Process attach: binds the algorithm library's PKCS#12 table (its outcome is not looked at, so
// the module loads also without the library).
void OnProcessAttach();
// Process detach: releases that table and the class object.
void OnProcessDetach();

}  // namespace vq::control
