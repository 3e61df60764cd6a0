// Result texts: what every result code of IVQ_TovrinL means, in short English and Chinese, and
// what each member's own outcomes mean where a code says something different there (-1 of a
// signing member against -1 of an iSuccess member, -21/-22 of VQFormatKey, a null output).
//
// This is the one table of these texts: the vq command, the documentation generator and any
// client that wants words for a code read it. It is data only; it calls no member.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vq::control {

// Where a member reports its outcome.
enum class OutcomeChannel : unsigned char {
  LastResultCode,  // the result code; a string output is null on failure
  ISuccess,        // the iSuccess output
  Output,          // only a null string output, no code
  None,            // the member cannot fail
};

struct ResultText {
  int code;
  std::string_view en;
  std::string_view zh;
};

// One member's outcomes. `codes` lists every code the member can give, in the order its checks
// run; a row with empty texts means the general text of the code applies.
struct MemberResults {
  std::string_view member;
  OutcomeChannel channel;
  std::string_view successEn;  // what success gives
  std::string_view successZh;
  std::span<const ResultText> codes;
  std::string_view nullEn;  // what a null string output means (string members only)
  std::string_view nullZh;
};

inline constexpr int kLowestResultCode = -33;
inline constexpr int kHighestResultCode = 1;

// The general text of a code. Every integer has one: the codes in use have their meaning, the
// unused ones in -33..1 and everything outside say so.
ResultText GeneralResultText(int code);

// The general table: every code from 1 down to -33 that the interface uses.
std::span<const ResultText> GeneralResultTexts();

// The outcomes of a member (by its exact name, letter case ignored); null for an unknown name.
const MemberResults* FindMemberResults(std::string_view member);
std::span<const MemberResults> AllMemberResults();

// The text of `code` as `member` gives it: the member's own wording when it has one, else the
// general text.
ResultText DescribeResult(std::string_view member, int code);

}  // namespace vq::control
