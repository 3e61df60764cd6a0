// What the store tests share: a registry of their own, scripted answers, and PFX texts made at
// test time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codec/base64.h"
#include "platform/common/secret.h"
#include "platform/dialog/dialog.h"
#include "platform/settings/settings.h"
#include "tests/testing/fixtures.h"

namespace vq::store::testing {

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() { Configure("[]"); }

  // Settings: this test's registry, dialog.mode = "scripted" with `answers` (a TOML array), and
  // `top` (top-level keys such as codepage).
  void Configure(const std::string& answers, const std::string& top = "") {
    config_.reset();
    config_ = std::make_unique<settings::ScopedOverride>(
        top + "[registry]\npath = \"" + (dir / "registry.db").string() +
        "\"\n[dialog]\nmode = \"scripted\"\nanswers = " + answers + "\n");
    dialog::RestartScriptedAnswers();
  }

  // The Base64 text of a new PFX; `name` keeps the files of several PFX apart.
  std::string PfxText(const std::string& name, const vq::testing::PfxOptions& options = {}) {
    return codec::Base64Encode(vq::testing::MakePfx(dir, name, options).pfx);
  }
  static vq::testing::PfxOptions Subject(const std::string& subject) {
    vq::testing::PfxOptions o;
    o.subject = subject;
    return o;
  }
  static SecretU16 Pass(std::u16string_view p = u"pass") { return SecretU16(p); }

  std::string Sqlite(const std::string& sql) {
    return vq::testing::Run("sqlite3 " + vq::testing::ShellQuote((dir / "registry.db").string()) +
                            " " + vq::testing::ShellQuote(sql))
        .output;
  }

  vq::testing::TempDir dir;

 private:
  std::unique_ptr<settings::ScopedOverride> config_;
};

// Every 64 characters a CR LF, as PEM-style tools write Base64.
inline std::string WithLineBreaks(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 64) out += text.substr(i, 64) + "\r\n";
  return out;
}

}  // namespace vq::store::testing
