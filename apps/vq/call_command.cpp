// vq call MEMBER [ARG...]: one member call, answered with one JSON line.
#include <charconv>
#include <iostream>

#include "apps/client/session_engine.h"
#include "apps/vq/commands.h"
#include "control/interface/member_table.h"
#include "platform/text/translation.h"

namespace vq::app {

using text::Tr;
namespace {

struct CallOptions {
  std::string member;
  std::vector<std::string> args;
  bool nullArgs = false;
};

// Returns the exit code: 0 when the session answered, 1 when no engine could be opened, 2 when the
// member, its arguments or the call itself were refused. The hresult inside an answer is not
// looked at, so a member that reports a failure of its own still ends in 0.
int RunCall(const CallOptions& o) {
  const control::MemberInfo* info = control::FindMember(std::string_view(o.member));
  if (info == nullptr) {
    std::cerr << "vq call: " << Tr("unknown member: {0}; `vq members` lists them", {o.member})
              << "\n";
    return 2;
  }
  if (o.args.size() != info->inputs.size()) {
    std::cerr << "vq call: "
              << Tr("{0} takes {1} argument(s), got {2} (see `vq members {0}`)",
                    {info->name, std::to_string(info->inputs.size()),
                     std::to_string(o.args.size())})
              << "\n";
    return 2;
  }
  nlohmann::json args = nlohmann::json::array();
  for (std::size_t i = 0; i < o.args.size(); ++i) {
    const std::string& a = o.args[i];
    if (i < info->inputs.size() && info->inputs[i] != control::ParamKind::Bstr) {
      std::int64_t value = 0;
      // from_chars accepts no leading space or plus sign and stops at the first character that
      // does not fit: "12x" gives 12 with p at the x, hence the test that p reached the end. Empty
      // text and values beyond 64 bits are reported in ec.
      auto [p, ec] = std::from_chars(a.data(), a.data() + a.size(), value);
      if (ec != std::errc() || p != a.data() + a.size()) {
        std::cerr << "vq call: "
                  << Tr("argument {0} of {1} must be a decimal integer, got \"{2}\"",
                        {std::to_string(i + 1), info->name, a})
                  << "\n";
        return 2;
      }
      args.push_back(value);
    } else {
      args.push_back(a);
    }
  }
  std::string error;
  // Opened only after the arguments have passed, so a mistyped call is answered without starting a
  // session.
  auto engine = client::SessionEngine::Open(&error);
  if (!engine) {
    std::cerr << "vq call: " << error << "\n";
    return 1;
  }
  nlohmann::json answer = engine->Handle({{"member", o.member}, {"args", args}});
  if (answer.contains("error")) {
    // The session's own words (scripts read them in `vq session`), after ours.
    std::cerr << "vq call: "
              << Tr("the call was refused: {0}", {answer["error"].get<std::string>()}) << "\n";
    return 2;
  }
  // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
  // would throw on them.
  std::cout << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
  return 0;
}

}  // namespace

void AddCallCommand(CLI::App& app) {
  // Parsing happens after this function has returned, so the callback's copy of the pointer keeps
  // the option targets alive.
  auto options = std::make_shared<CallOptions>();
  CLI::App* call = app.add_subcommand(
      "call", Tr("Call one member by name and print {\"member\", \"hresult\", \"value\", "
                 "\"lastResultCode\"} as one JSON line"));
  call->add_option("member", options->member, Tr("Member name (letter case does not matter)"))
      ->required();
  call->add_option("args", options->args,
                   Tr("Arguments: texts as given, integers in decimal (see `vq members`)"));
  call->allow_extras(false);
  call->positionals_at_end();
  // The exit code leaves the parser as an exception, 0 included.
  call->callback([options] { throw CLI::RuntimeError(RunCall(*options)); });
}

}  // namespace vq::app
