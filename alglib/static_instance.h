// StaticInstance: a process-wide object placed in static storage, never destroyed.
//
// The module's unload hook runs after the process's static objects are destroyed when the process
// exits, and the module's memory goes away when it is unloaded: an object in static storage with
// no destructor is valid in both cases, and being no heap block it is never reported as leaked.
// For state whose owner releases what it holds explicitly (the entry-point tables).
#pragma once

#include <new>

namespace vq::alglib {

template <typename T>
T& StaticInstance() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* const instance = new (storage) T();
  return *instance;
}

}  // namespace vq::alglib
