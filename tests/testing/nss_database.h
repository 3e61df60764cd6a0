// NSS databases made by a test with certutil and pk12util, as a browser user would have them.
#pragma once

#include <filesystem>
#include <string>

#include "tests/testing/fixtures.h"

namespace vq::testing {

class NssDatabase {
 public:
  // A new, empty database (sql: kind) in `directory`, with no password or with `password`.
  explicit NssDatabase(std::filesystem::path directory, std::string password = "");
  // "sql:DIRECTORY", the value of the `personal_store.nssdb` setting.
  std::string Location() const { return "sql:" + directory_.string(); }
  const std::filesystem::path& directory() const { return directory_; }
  // Imports a PFX fixture (its key and certificate) with pk12util; certificates are listed in
  // the order they were imported.
  void Import(const PfxFixture& pfx, const std::string& pfxPassword = "pass") const;

 private:
  std::filesystem::path directory_;
  std::string password_;
};

}  // namespace vq::testing
