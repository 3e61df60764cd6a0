/*
 * Takes a certificate text apart at its ampersands and lays it out as labelled lines.
 * CertInfoLines gets the fields from CertInfoFields, passes the dates through ReportDate and
 * builds each line with ReportField. The language setting decides both the date form and the
 * layout, and a date that does not match the expected form passes through unchanged.
 */
#include "apps/cli/cert_report.h"

#include <cstdio>

#include "platform/text/translation.h"

namespace vq::cli {

using text::Tr;
namespace {

// Empty parts are kept: "a&" gives "a" and "", and an empty text gives one empty part.
std::vector<std::string> SplitAtAmpersands(const std::string& joined) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t amp = joined.find('&', start);
    parts.push_back(joined.substr(start, amp - start));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return parts;
}

}  // namespace

nlohmann::json CertInfoFields(const std::string& info) {
  std::vector<std::string> parts = SplitAtAmpersands(info);
  if (parts.size() < 4) return {{"text", info}};
  const std::string to = parts.back();
  const std::string from = parts[parts.size() - 2];
  // Cuts off both dates and the two ampersands before them: "A&B&C&from&to" leaves "A&B&C".
  std::string names = info.substr(0, info.size() - to.size() - from.size() - 2);
  nlohmann::json j{{"text", info}, {"validFrom", from}, {"validTo", to}};
  if (parts.size() == 4) {
    j["subject"] = parts[0];
    j["issuer"] = parts[1];
  } else {
    j["subjectAndIssuer"] = names;
  }
  return j;
}

std::string ReportDate(const std::string& date) {
  if (text::ChineseTexts()) return date;
  int y = 0, m = 0, d = 0, used = 0;
  // %n does not count towards the 3 and is reached only after the last 日, so a missing 日 leaves
  // used at 0 and trailing text leaves it short of the size; both return the input.
  if (std::sscanf(date.c_str(), "%d年%d月%d日%n", &y, &m, &d, &used) != 3 ||
      static_cast<std::size_t>(used) != date.size())
    return date;
  char iso[32];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", y, m, d);
  return iso;
}

std::string ReportTime(const std::string& time) {
  if (!text::ChineseTexts()) return time;
  int y = 0, m = 0, d = 0, used = 0;
  // used must be 10, so unpadded dates such as "2026-3-1" are left alone and substr(10) starts
  // right after the date.
  if (time.size() < 10 || std::sscanf(time.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &used) != 3 ||
      used != 10)
    return time;
  return std::to_string(y) + "年" + std::to_string(m) + "月" + std::to_string(d) + "日" +
         time.substr(10);
}

std::string ReportField(std::string label, const std::string& value, std::size_t column) {
  if (text::ChineseTexts()) return label + "：" + value;
  label += ":";
  // Pads only, since resize would cut a longer label. With column 11, "subject:" grows from 8 to
  // 11 characters and the value follows one space later.
  if (label.size() < column) label.resize(column, ' ');
  return label + " " + value;
}

std::vector<std::string> CertInfoLines(const std::string& info, std::size_t column) {
  const nlohmann::json fields = CertInfoFields(info);
  std::vector<std::string> lines;
  if (!fields.contains("validFrom")) {
    lines.push_back(ReportField(Tr("report"), info, column));
    return lines;
  }
  if (fields.contains("subject")) {
    lines.push_back(ReportField(Tr("subject"), fields["subject"].get<std::string>(), column));
    lines.push_back(ReportField(Tr("issuer"), fields["issuer"].get<std::string>(), column));
  } else {
    lines.push_back(
        ReportField(Tr("names"), fields["subjectAndIssuer"].get<std::string>(), column));
  }
  lines.push_back(
      ReportField(Tr("valid from"), ReportDate(fields["validFrom"].get<std::string>()), column));
  lines.push_back(
      ReportField(Tr("valid to"), ReportDate(fields["validTo"].get<std::string>()), column));
  return lines;
}

}  // namespace vq::cli
