#pragma once
// Several test programs built as one executable: each CTest entry runs it with the source
// files of its own tests (--test_files=a.cpp,b.cpp), and only those files' tests, main and
// global environments take part in that process.
#include <gtest/gtest.h>

namespace quaven_test {

using EntryMain = int (*)(int, char**);

bool registerMain(const char* file, EntryMain main);
// The environment is set up only in a process that runs the file's tests.
bool registerEnvironment(const char* file, ::testing::Environment* environment);

}  // namespace quaven_test

#define QUAVEN_TEST_CONCAT_(a, b) a##b
#define QUAVEN_TEST_MAIN_AT_(n)                                                               \
  static int QUAVEN_TEST_CONCAT_(quavenEntryMain, n)(int, char**);                            \
  [[maybe_unused]] static const bool QUAVEN_TEST_CONCAT_(quavenEntryMainKept, n) =            \
      ::quaven_test::registerMain(__FILE__, &QUAVEN_TEST_CONCAT_(quavenEntryMain, n));        \
  static int QUAVEN_TEST_CONCAT_(quavenEntryMain, n)
#define QUAVEN_TEST_MAIN_(n) QUAVEN_TEST_MAIN_AT_(n)
// In place of `int main`: QUAVEN_TEST_MAIN(int argc, char** argv) { ... }. Without one among
// an entry's files, the entry runs as gtest's own main would.
#define QUAVEN_TEST_MAIN QUAVEN_TEST_MAIN_(__COUNTER__)

#define QUAVEN_TEST_ENVIRONMENT_AT_(n, environment)                                          \
  [[maybe_unused]] static const bool QUAVEN_TEST_CONCAT_(quavenEntryEnvironment, n) =         \
      ::quaven_test::registerEnvironment(__FILE__, environment)
#define QUAVEN_TEST_ENVIRONMENT_(n, environment) QUAVEN_TEST_ENVIRONMENT_AT_(n, environment)
// In place of ::testing::AddGlobalTestEnvironment at namespace scope.
#define QUAVEN_TEST_ENVIRONMENT(environment) QUAVEN_TEST_ENVIRONMENT_(__COUNTER__, environment)
