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

int RunCall(const CallOptions& o) {
  const control::MemberInfo* info = control::FindMember(std::string_view(o.member));
  if (info == nullptr) {
    std::cerr << "vq call: unknown member: " << o.member << "\n";
    return 2;
  }
  nlohmann::json args = nlohmann::json::array();
  for (std::size_t i = 0; i < o.args.size(); ++i) {
    const std::string& a = o.args[i];
    if (i < info->inputs.size() && info->inputs[i] != control::ParamKind::Bstr) {
      std::int64_t value = 0;
      auto [p, ec] = std::from_chars(a.data(), a.data() + a.size(), value);
      if (ec != std::errc() || p != a.data() + a.size()) {
        std::cerr << "vq call: argument " << i + 1 << " of " << info->name
                  << " must be a decimal integer, got \"" << a << "\"\n";
        return 2;
      }
      args.push_back(value);
    } else {
      args.push_back(a);
    }
  }
  std::string error;
  auto engine = client::SessionEngine::Open(&error);
  if (!engine) {
    std::cerr << "vq call: " << error << "\n";
    return 1;
  }
  nlohmann::json answer = engine->Handle({{"member", o.member}, {"args", args}});
  if (answer.contains("error")) {
    std::cerr << "vq call: " << answer["error"].get<std::string>() << "\n";
    return 2;
  }
  std::cout << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
  return 0;
}

}  // namespace

void AddCallCommand(CLI::App& app) {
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
  call->callback([options] { throw CLI::RuntimeError(RunCall(*options)); });
}

}  // namespace vq::app
