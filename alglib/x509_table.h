// The X.509 entry-point table: its own handle on the algorithm library and the address of each of
// its 46 entries, bound right before a subject-field lookup and released right after it.
//
// The table is process-wide. LoadX509Table, the lookup and FreeX509Table run as one unit under
// the lock that X509TableLock() hands out, so two threads can never bind or release the table
// under one another's lookup.
#pragma once

#include <array>
#include <mutex>

#include "alglib/library_types.h"
#include "platform/dynlib/dynlib.h"

namespace vq::alglib {

inline constexpr std::size_t kX509EntryCount = 46;

struct X509Table {
  dynlib::LibraryHandle library;
  // Every entry, in binding order (X509EntryNames()); most are looked up and never called.
  std::array<void*, kX509EntryCount> addresses{};
  // The entries that are called, typed: the subject-field lookup's four, and X509_free, which
  // releases the certificate that d2i_X509 decoded.
  lib::d2i_X509_fn d2i_X509 = nullptr;
  lib::X509_get_subject_name_fn X509_get_subject_name = nullptr;
  lib::OBJ_txt2nid_fn OBJ_txt2nid = nullptr;
  lib::X509_NAME_get_text_by_NID_fn X509_NAME_get_text_by_NID = nullptr;
  lib::X509_free_fn X509_free = nullptr;
  // Bound beyond the 46: a failed decode's reasons are cleared from the thread's error queue.
  lib::ERR_clear_error_fn ERR_clear_error = nullptr;
};

struct X509EntryName {
  const char* name;        // the table's name for the entry
  const char* exportedAs;  // the name the library exports it under
};
const std::array<X509EntryName, kX509EntryCount>& X509EntryNames();

// Held across LoadX509Table, the lookup and FreeX509Table.
std::unique_lock<std::mutex> X509TableLock();

// LoadX509Table: loads the library file and binds every entry (a missing one stays null); with
// no library, nothing is bound. FreeX509Table: releases the handle and clears every entry.
// Both require the lock.
void LoadX509Table(const std::unique_lock<std::mutex>& lock);
void FreeX509Table(const std::unique_lock<std::mutex>& lock);
const X509Table& CurrentX509Table(const std::unique_lock<std::mutex>& lock);

}  // namespace vq::alglib
