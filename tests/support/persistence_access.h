#pragma once
// Test programs' way into the persistence layer's process-wide memories (see
// catalogue_access.h for the pattern).

#include <utility>

#include "persistence/data_reset.h"
#include "persistence/library_identity.h"
#include "persistence/picker_memory.h"

template <class> struct TestAccess;

template <>
struct TestAccess<datareset::WipedThisRun> {
  static void set(bool wiped) { datareset::WipedThisRun::set(wiped); }
};

template <>
struct TestAccess<PickerMemory> {
  // nullptr: the default store again.
  static void setStore(PreferenceStore* store) { PickerMemory::setStore(store); }
};

template <>
struct TestAccess<LibraryPresence> {
  // An empty checker: the files on disk again.
  static void setChecker(LibraryPresence& presence, LibraryPresence::Checker checker) {
    presence.checker_ = std::move(checker);
  }
};
