// vq members: the member table with parameters, outcomes and codes, as people, scripts and the
// documentation read it.
#include <iostream>

#include "apps/cli/members_doc.h"
#include "apps/cli/report.h"
#include "apps/vq/commands.h"
#include "platform/text/translation.h"

namespace vq::app {

using text::Tr;
namespace {

// Prints the member reference in one of four forms: Markdown, JSON, one member in full or a plain
// table. AddMembersCommand binds the options to a shared MembersOptions, and its callback turns
// the result of RunMembers into the exit code. The name is looked up before the choice between
// JSON and text, so both can narrow to that member.
struct MembersOptions {
  std::string member;
  bool json = false;
  bool markdown = false;
};

int RunMembers(const MembersOptions& o) {
  // Markdown wins over the other options: a member name given with it is not even looked up.
  if (o.markdown) {
    std::cout << cli::MembersMarkdown();
    return cli::kExitOk;
  }
  const control::MemberInfo* one = nullptr;
  if (!o.member.empty()) {
    one = control::FindMember(std::string_view(o.member));
    if (one == nullptr) {
      std::cerr << "vq members: " << Tr("unknown member: {0}", {o.member}) << "\n";
      return cli::kExitUsage;
    }
  }
  if (o.json) {
    nlohmann::json all = cli::MembersJson();
    std::cout << (one ? all[one->dispid - 1] : all).dump(-1, ' ', false) << std::endl;
  } else if (one != nullptr) {
    std::cout << cli::MemberDetails(*one);
  } else {
    std::cout << cli::MembersTable();
  }
  return cli::kExitOk;
}

}  // namespace

void AddMembersCommand(CLI::App& app) {
  auto o = std::make_shared<MembersOptions>();
  CLI::App* members = app.add_subcommand(
      "members",
      Tr("List the members of IVQ_TovrinL with their parameters; with a name, one member "
         "in full: outcome, codes in English and Chinese, an example `vq call`"));
  members->add_option("member", o->member,
                      Tr("Show this member in full (letter case does not matter)"));
  members->add_flag("--json", o->json, Tr("Print JSON"));
  members->add_flag("--markdown", o->markdown,
                    Tr("Print the whole reference as Markdown "
                       "(docs/members.md)"));
  members->callback([o] { throw CLI::RuntimeError(RunMembers(*o)); });
}

}  // namespace vq::app
