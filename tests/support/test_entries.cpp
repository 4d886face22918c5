// The main of a test executable that holds several entries (see test_entries.h).
#include "support/test_entries.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quaven_test {
namespace {

struct Registry {
  std::vector<std::pair<std::string, EntryMain>> mains;
  std::vector<std::pair<std::string, ::testing::Environment*>> environments;
};

// Filled by static initialisers of other units: made on first use.
Registry& registry() {
  static Registry r;
  return r;
}

std::vector<std::string> split(std::string_view text, char by) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(by, start), text.size());
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A listed path names the file whose own path ends with it at a folder boundary.
bool names(const std::string& listed, std::string_view file) {
  if (listed.empty() || file.size() < listed.size()) return false;
  if (file.substr(file.size() - listed.size()) != listed) return false;
  return file.size() == listed.size() || file[file.size() - listed.size() - 1] == '/';
}

bool glob(const char* pattern, const char* text) {
  if (*pattern == '\0') return *text == '\0';
  if (*pattern == '*') return glob(pattern + 1, text) || (*text && glob(pattern, text + 1));
  if (*text == '\0') return false;
  return (*pattern == '?' || *pattern == *text) && glob(pattern + 1, text + 1);
}

bool anyGlob(const std::string& patterns, const std::string& name) {
  for (const auto& p : split(patterns, ':'))
    if (!p.empty() && glob(p.c_str(), name.c_str())) return true;
  return false;
}

// gtest's own filter syntax: positive patterns, then optionally '-' and negative ones.
bool passes(const std::string& filter, const std::string& name) {
  const size_t dash = filter.find('-');
  std::string positive = filter.substr(0, dash);
  if (positive.empty()) positive = "*";
  const std::string negative = dash == std::string::npos ? "" : filter.substr(dash + 1);
  return anyGlob(positive, name) && !anyGlob(negative, name);
}

// A test that starts this executable again (a second run of the application) starts its own
// entry: the selection passes to the child through the environment, for this executable only.
constexpr const char* kInherited = "QUAVEN_TEST_ENTRY_FILES";

std::string thisExecutable() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

}  // namespace

bool registerMain(const char* file, EntryMain main) {
  registry().mains.emplace_back(file, main);
  return true;
}

bool registerEnvironment(const char* file, ::testing::Environment* environment) {
  registry().environments.emplace_back(file, environment);
  return true;
}

}  // namespace quaven_test

int main(int argc, char** argv) {
  using namespace quaven_test;
  constexpr std::string_view kFiles = "--test_files=";
  std::vector<std::string> files;
  bool selected = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(kFiles)) {
      files = split(arg.substr(kFiles.size()), ',');
      selected = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  args.push_back(nullptr);
  const std::string self = thisExecutable() + "|";
  if (selected) {
    std::string joined;
    for (const auto& f : files) joined += (joined.empty() ? "" : ",") + f;
    setenv(kInherited, (self + joined).c_str(), 1);
  } else if (const char* inherited = std::getenv(kInherited);
             inherited && std::string_view(inherited).starts_with(self)) {
    files = split(std::string_view(inherited).substr(self.size()), ',');
    selected = true;
  }
  const auto chosen = [&](std::string_view file) {
    if (!selected) return true;
    for (const auto& f : files)
      if (names(f, file)) return true;
    return false;
  };

  EntryMain entryMain = nullptr;
  for (const auto& [file, main] : registry().mains) {
    if (!chosen(file)) continue;
    if (entryMain) {
      std::fprintf(stderr, "test entry: more than one main among its files (%s)\n", file.c_str());
      return 2;
    }
    entryMain = main;
  }
  if (!entryMain && registry().mains.size() > 1 && !selected) {
    std::fprintf(stderr, "test entry: several mains here; choose with --test_files=\n");
    return 2;
  }
  for (const auto& [file, environment] : registry().environments) {
    if (chosen(file))
      ::testing::AddGlobalTestEnvironment(environment);
    else
      delete environment;
  }

  // Parameterised tests exist only once gtest is initialised; the entry's own main calls this
  // again, which changes nothing then, and runs with the filter set here.
  int count = static_cast<int>(args.size()) - 1;
  ::testing::InitGoogleTest(&count, args.data());
  const std::string userFilter = GTEST_FLAG_GET(filter);
  std::string filter;
  auto* unit = ::testing::UnitTest::GetInstance();
  for (int s = 0; s < unit->total_test_suite_count(); ++s) {
    const auto* suite = unit->GetTestSuite(s);
    for (int t = 0; t < suite->total_test_count(); ++t) {
      const auto* info = suite->GetTestInfo(t);
      const std::string name = std::string(suite->name()) + "." + info->name();
      if (!chosen(info->file()) || !passes(userFilter, name)) continue;
      if (!filter.empty()) filter += ':';
      filter += name;
    }
  }
  // An entry whose file list names no test would pass without running anything.
  if (filter.empty() && selected && userFilter == "*") {
    std::fprintf(stderr, "test entry: no test in the files it names\n");
    return 2;
  }
  GTEST_FLAG_SET(filter, filter.empty() ? "-*" : filter);
  if (entryMain) return entryMain(count, args.data());
  return RUN_ALL_TESTS();
}
