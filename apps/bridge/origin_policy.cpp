/*
 * Settles an origin by the bridge's own pages, the configured list, the remembered answers and the
 * cool-downs, in that order, and asks the local user only when these leave it open. Decide answers
 * a known origin at once; otherwise it queues the callback, and the first one queued for an origin
 * starts a thread that asks, records the outcome and then answers the whole queue. Those threads
 * are detached and share the State, which therefore outlives the policy while a question runs.
 * Where both locks are needed, `callbacks` is taken before `mutex`.
 */
#include "apps/bridge/origin_policy.h"

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "apps/bridge/host_check.h"
#include "platform/text/translation.h"

namespace vq::bridge {

using text::Tr;

using Clock = std::chrono::steady_clock;

// The members down to `timing` are set in the constructor and only read afterwards, so threads use
// them without a lock. `mutex` guards `closed`, `open` and `coolingUntil`.
struct OriginPolicy::State {
  int port = 0;
  std::vector<std::string> allowed;
  OriginDecisions decisions{""};
  Asker ask;
  Logger log;
  Timing timing;

  std::mutex mutex;
  bool closed = false;
  std::map<std::string, std::vector<std::function<void(bool)>>> open;  // origin -> waiters
  std::map<std::string, Clock::time_point> coolingUntil;
  // Held while callbacks run, so that Close() can wait for them.
  std::mutex callbacks;

  void Log(const std::string& line) const {
    if (log) log(line);
  }

  // Call it without holding `mutex`, which it locks for the cool-down. A configured origin is
  // approved even if the user once refused it, because the list is consulted first.
  Verdict Known(const std::string& origin) {
    if (IsOwnOrigin(origin, port)) return Verdict::Approved;
    if (std::find(allowed.begin(), allowed.end(), origin) != allowed.end()) {
      return Verdict::Approved;
    }
    std::string unreadable;
    if (auto remembered = decisions.Lookup(origin, &unreadable)) {
      return *remembered ? Verdict::Approved : Verdict::Refused;
    }
    // Refused rather than Undecided: Remember would fail on the same file, so an answer could not
    // be kept.
    if (!unreadable.empty()) {
      Log(Tr("refusing {0}: {1}", {origin, unreadable}));
      return Verdict::Refused;
    }
    std::lock_guard lock(mutex);
    auto cooling = coolingUntil.find(origin);
    if (cooling != coolingUntil.end()) {
      if (Clock::now() < cooling->second) return Verdict::Refused;
      coolingUntil.erase(cooling);
    }
    return Verdict::Undecided;
  }

  // On the question's own thread.
  static void RunQuestion(const std::shared_ptr<State>& self, const std::string& origin) {
    bool allowed = false;
    // Looks again because an earlier question for this origin may have been answered after
    // Decide's own look but before its callback was queued. The remembered answer then serves and
    // no second dialog opens.
    Verdict known = self->Known(origin);
    if (known != Verdict::Undecided) {
      allowed = known == Verdict::Approved;
    } else {
      // The dialog runs on a thread of its own, so that waiters hear "no answer" at the timeout
      // even when the dialog does not return.
      auto answer = std::make_shared<std::promise<dialog::Answer>>();
      std::future<dialog::Answer> answered = answer->get_future();
      // The thread owns copies of all it needs. If the dialog returns after the timeout, its
      // answer goes into a promise nobody reads and is neither applied nor remembered.
      std::thread([ask = self->ask, answer, question = Question(origin)] {
        dialog::Answer a = dialog::Answer::NoAnswer;
        // An exception leaving a thread would end the process, so a failing asker counts as no
        // answer.
        try {
          if (ask) a = ask(question);
        } catch (...) {
          a = dialog::Answer::NoAnswer;
        }
        answer->set_value(a);
      }).detach();
      dialog::Answer a = dialog::Answer::NoAnswer;
      if (answered.wait_for(self->timing.questionTimeout) == std::future_status::ready) {
        a = answered.get();
      }
      if (a == dialog::Answer::NoAnswer) {
        self->Log(Tr("refusing {0}: the local user did not answer", {origin}));
        std::lock_guard lock(self->mutex);
        self->coolingUntil[origin] = Clock::now() + self->timing.noAnswerCooldown;
      } else {
        allowed = a == dialog::Answer::Yes;
        std::string error;
        // A failed write is only logged; the waiters still get the user's answer.
        if (!self->decisions.Remember(origin, allowed, &error)) {
          self->Log(Tr("cannot remember the answer for {0}: {1}", {origin, error}));
        }
        self->Log(allowed ? Tr("the local user allowed {0}", {origin})
                          : Tr("the local user refused {0}", {origin}));
      }
    }
    std::vector<std::function<void(bool)>> waiters;
    // Held from before the `closed` test until the last waiter returns, so no waiter can start
    // once Close() has returned. A waiter must not call Close() itself, as that takes the same
    // lock.
    std::lock_guard calling(self->callbacks);
    {
      std::lock_guard lock(self->mutex);
      if (self->closed) return;
      auto it = self->open.find(origin);
      if (it != self->open.end()) {
        waiters.swap(it->second);
        // The outcome is recorded before the entry goes, so a later request finds the answer or
        // the cool-down first.
        self->open.erase(it);
      }
    }
    for (auto& waiter : waiters) waiter(allowed);
  }
};

OriginPolicy::OriginPolicy(int port, const std::vector<std::string>& allowedOrigins,
                           OriginDecisions decisions, Asker ask, Logger log, Timing timing)
    : state_(std::make_shared<State>()) {
  state_->port = port;
  state_->decisions = std::move(decisions);
  state_->ask = std::move(ask);
  // Has to be set before the loop below, which logs the entries it drops.
  state_->log = std::move(log);
  state_->timing = timing;
  for (const std::string& entry : allowedOrigins) {
    if (auto origin = NormalizeOrigin(entry)) {
      state_->allowed.push_back(*origin);
    } else {
      state_->Log(
          Tr("ignoring bridge.allowed_origins entry \"{0}\": not an origin "
             "(scheme://host[:port])",
             {entry}));
    }
  }
}

OriginPolicy::~OriginPolicy() {
  Close();
}

void OriginPolicy::Close() {
  // Declared before the locks and so destroyed after they are released: whatever the dropped
  // callbacks own is freed outside both.
  std::map<std::string, std::vector<std::function<void(bool)>>> dropped;
  std::lock_guard calling(state_->callbacks);
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  dropped.swap(state_->open);
}

std::string OriginPolicy::Question(const std::string& origin) {
  return Tr("Allow {0} to use the signing component?", {origin});
}

OriginPolicy::Verdict OriginPolicy::Check(const std::string& origin) const {
  return state_->Known(origin);
}

void OriginPolicy::Decide(const std::string& origin, std::function<void(bool approved)> done) {
  Verdict known = state_->Known(origin);
  if (known != Verdict::Undecided) {
    done(known == Verdict::Approved);
    return;
  }
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    // Only the call that creates the entry starts a thread. Of 20 calls for one undecided origin,
    // the first does so and the other 19 just add their callbacks.
    auto [it, first] = state_->open.try_emplace(origin);
    it->second.push_back(std::move(done));
    if (!first) return;  // the question is already on the screen
  }
  std::thread([self = state_, origin] { State::RunQuestion(self, origin); }).detach();
}

bool OriginPolicy::IsApproved(const std::string& origin) {
  auto outcome = std::make_shared<std::promise<bool>>();
  std::future<bool> decided = outcome->get_future();
  Decide(origin, [outcome](bool approved) { outcome->set_value(approved); });
  try {
    return decided.get();
  } catch (const std::future_error&) {
    return false;  // closed meanwhile
  }
}

dialog::Answer AskLocalUser(const std::string& question) {
  return dialog::AskYesNo(question, "VQ_Tovrin");
}

}  // namespace vq::bridge
