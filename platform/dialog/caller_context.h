// Who a question is asked for, and why: the context that PIN entry and the other questions name,
// so that the person at the keyboard can tell which page asks and what a PIN would allow.
//
// Both belong to the calling thread. A client that calls for someone else (the web bridge calls
// for a page) names that caller with SetCallerOrigin on the thread that makes the calls; the
// control names the member that runs with a ScopedPurpose around the call.
#pragma once

#include <string>
#include <string_view>

namespace vq::dialog {

// The web origin ("https://shop.example.com") this thread's calls come from; empty: a program on
// this computer. UTF-8.
void SetCallerOrigin(std::string originUtf8);
const std::string& CallerOrigin();

// While it lives, questions on this thread say they are asked to `purposeUtf8` ("sign the text
// “…”"); the purpose before it comes back when it ends.
class ScopedPurpose {
 public:
  explicit ScopedPurpose(std::string purposeUtf8);
  ~ScopedPurpose();
  ScopedPurpose(const ScopedPurpose&) = delete;
  ScopedPurpose& operator=(const ScopedPurpose&) = delete;

 private:
  std::string previous_;
};
const std::string& CurrentPurpose();

}  // namespace vq::dialog
