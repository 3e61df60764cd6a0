// OriginWorkers: one worker process per caller (each web origin, and the access-token holder),
// in which that caller's control objects live.
//
// The token's provider keeps a PIN in force per process; with every origin in a process of its
// own, a PIN one origin gave is never in force for another, a wrong PIN sent by one origin cannot
// end another's login, and one origin's crash ends only its own sessions. (Logging the token out
// whenever another origin uses it would need a hook into the provider and would still let one
// origin end another's login.) A worker is `vq bridge worker`, started on the caller's first
// session and ended when its last session ends, which also ends any PIN in force in it.
//
// Requests and answers are JSON lines on the worker's standard input and output:
//   {"id": N, "op": "open", "session": S}                -> {"id": N} or {"id": N, "error": ...}
//   {"id": N, "op": "call", "session": S, "request": {...}} -> {"id": N, "answer": {...}}
//   {"id": N, "op": "close", "session": S}               -> {"id": N}
// Answers come in any order; the worker runs each control object on a thread of its own.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "apps/bridge/session.h"

namespace vq::bridge {

class OriginWorker;

class OriginWorkers {
 public:
  // Workers run `program bridge worker` (the running vq).
  explicit OriginWorkers(std::filesystem::path program);
  // A factory of control objects, each in the worker process of its owner.
  EngineFactory Factory();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// `vq bridge worker`: serves the protocol above on `in` and `out` until the end of `in`, with the
// control objects that `factory` makes. Answers the process exit code.
int RunBridgeWorker(const EngineFactory& factory, std::istream& in, std::ostream& out);

}  // namespace vq::bridge
