// Certificate reports and dates for people: the member's certificate-information text
// ("subject&issuer&valid-from&valid-to") split into its fields, and dates in the reader's language.
// The members' own texts stay as they are; only what a command prints for people is shaped here.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vq::cli {

// The fields of a certificate-information text: text (as given), validFrom, validTo, and subject
// and issuer, or subjectAndIssuer when those two hold "&" themselves (the dates never do). A text
// of fewer than four fields gives text alone.
nlohmann::json CertInfoFields(const std::string& info);

// A date of a certificate report ("2026年12月22日", as the members give it) in the reader's
// language: as it is for Chinese, ISO 8601 ("2026-12-22") otherwise. Anything else stays as it
// came.
std::string ReportDate(const std::string& date);

// A time as the signature checks give it ("2026-12-22 15:02:02 UTC") in the reader's language:
// "2026年12月22日 15:02:02 UTC" for Chinese, as it is otherwise. Anything else stays as it came.
std::string ReportTime(const std::string& time);

// "label:" and its value, the labels of a report in one column for English; Chinese labels take
// their own width.
std::string ReportField(std::string label, const std::string& value, std::size_t column);

// The lines for people of a certificate-information text: subject, issuer, valid from, valid to
// (or the text as it is, when it has not four fields), labelled in the reader's language.
std::vector<std::string> CertInfoLines(const std::string& info, std::size_t column);

}  // namespace vq::cli
