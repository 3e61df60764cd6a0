// SessionEngine: one control object of the module, called by member name through IDispatch, as
// every automation client calls it. `vq call`, `vq session` and the bridge all answer through it,
// so they answer alike.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace vq::client {

class SessionEngine {
 public:
  // Loads the module (found through its registration, else beside the running program), gets the
  // class object through DllGetClassObject and creates one control object. Nothing, with *error
  // set, when any step fails.
  static std::unique_ptr<SessionEngine> Open(std::string* error);
  virtual ~SessionEngine() = default;

  // One request {"member": NAME, "args": [...]} (JSON strings become automation strings, null a
  // null string, numbers the integer parameter). Answers
  // {"member": NAME, "hresult": N, "value": V, "lastResultCode": N} ("value" absent for a property
  // write, null for a null string), or {"error": "..."} when nothing was called (unknown member,
  // wrong argument count or type, malformed request).
  virtual nlohmann::json Handle(const nlohmann::json& request) = 0;

  // The questions the control asks during this thread's later calls (PIN entry) name this web
  // origin as the one asking; empty: a program on this computer.
  virtual void SetCallerOrigin(const std::string& originUtf8) { (void)originUtf8; }
};

}  // namespace vq::client
