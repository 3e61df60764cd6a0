/*
 * Calls a control member and turns its raw JSON answer into a CallOutcome. MemberSession::Call
 * builds the request, passes it to the engine, wipes the request's strings and gives the answer to
 * JudgeAnswer. That function finds the channel the member reports through, settles success and
 * code from it, and then picks the matching words.
 */
#include "apps/cli/member_call.h"

#include "control/interface/member_table.h"
#include "platform/common/secret.h"

namespace vq::cli {
namespace {

using control::OutcomeChannel;

void SetText(CallOutcome& o, std::string_view en, std::string_view zh) {
  o.en = en;
  o.zh = zh;
}

}  // namespace

CallOutcome JudgeAnswer(std::string_view member, const nlohmann::json& answer) {
  CallOutcome o;
  o.member = std::string(member);
  o.answer = answer;
  if (!answer.is_object() || answer.contains("error")) {
    // The key is sure to exist when an object gets here, which the const index operator requires.
    const std::string why = answer.is_object() && answer["error"].is_string()
                                ? answer["error"].get<std::string>()
                                : std::string("no answer");
    SetText(o, "not called: " + why, "未调用：" + why);
    return o;
  }
  const control::MemberResults* results = control::FindMemberResults(member);
  if (results == nullptr) {
    SetText(o, "not a member of the interface", "不是接口的成员");
    return o;
  }
  // From here the table's spelling replaces the caller's, which may differ in case.
  o.member = std::string(results->member);
  const nlohmann::json value = answer.value("value", nlohmann::json());
  if (value.is_string()) o.output = value.get<std::string>();
  if (value.is_number_integer()) o.integer = value.get<long long>();
  const int hresult = answer.value("hresult", 0);
  const int last = answer.value("lastResultCode", 0);
  const control::MemberInfo* info = control::FindMember(results->member);
  const bool stringOutput = info != nullptr && info->output == control::ParamKind::Bstr;

  switch (results->channel) {
    case OutcomeChannel::None:
      o.ok = true;
      break;
    case OutcomeChannel::ISuccess:
      // A missing integer counts as -1, so an answer without a value is a failure and not a
      // success.
      o.code = static_cast<int>(o.integer.value_or(-1));
      o.ok = *o.code == 0;
      o.declined = *o.code == 1;
      break;
    case OutcomeChannel::Output:
      o.ok = o.output.has_value();
      break;
    case OutcomeChannel::LastResultCode:
      // A string output counts by its presence, so an empty string is still a success; other
      // members go by the hresult.
      o.ok = stringOutput ? o.output.has_value() : hresult == 0;
      // A member that leaves the code as it was on success would show a stale code: a success
      // is reported as 0.
      o.code = o.ok ? 0 : last;
      break;
  }
  if (o.ok) {
    // Gives a successful Output member code 0; a member with no channel keeps no code.
    if (results->channel != OutcomeChannel::None && !o.code) o.code = 0;
    SetText(o, results->successEn, results->successZh);
  } else if (o.code) {
    const control::ResultText t = control::DescribeResult(results->member, *o.code);
    SetText(o, t.en, t.zh);
  } else {
    // Only a failed Output member gets here, as the other channels that can fail have set a code.
    SetText(o, results->nullEn, results->nullZh);
  }
  return o;
}

std::unique_ptr<MemberSession> MemberSession::Open(std::string* error) {
  auto engine = client::SessionEngine::Open(error);
  if (!engine) return nullptr;
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<MemberSession>(new MemberSession(std::move(engine)));
}

CallOutcome MemberSession::Call(std::string_view member, nlohmann::json args) {
  nlohmann::json request{{"member", std::string(member)}, {"args", std::move(args)}};
  const nlohmann::json answer = engine_->Handle(request);
  // Must follow Handle, which still needs the arguments.
  WipeStrings(request);
  return JudgeAnswer(member, answer);
}

void WipeStrings(nlohmann::json& value) {
  if (value.is_string()) {
    // A reference, not a copy, so the wipe reaches the request's own buffer. Lengths stay, and
    // object keys and numbers are left alone.
    auto& s = value.get_ref<std::string&>();
    WipeMemory(s.data(), s.size());
  } else if (value.is_structured()) {
    for (auto& item : value) WipeStrings(item);
  }
}

}  // namespace vq::cli
