// Readers in several threads while a writer keeps replacing the file: every read sees one
// whole state of the file, never a part of one, and never an older state after a newer.
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTestFiles.h"
#include "support/CaseName.h"
#include "support/TestFiles.h"

namespace platform::registry {
namespace {

using test_files::FileForm;
using testing_support::NamesIn;
using testing_support::TemporaryFolder;
using testing_support::WriteBytes;

constexpr const char* kKey = "Software\\Zelmware\\Push";
constexpr int kWrites = 200;
constexpr int kReaders = 4;

const std::string kInitialFile =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zelmware\\Push]\n"
    "\"Before\"=\"kept\"\n"
    "\"Counter\"=\"0:\"\n"
    "\"After\"=dword:0000002a\n";

// The n-th value written: its number and a tail whose length depends on it, so that the
// file's size changes from write to write and a read of part of a file shows.
std::string CounterValue(int n) {
  return std::to_string(n) + ":" + std::string(static_cast<std::size_t>(n % 4) * 300, 'x');
}

std::optional<int> CounterNumber(const std::string& value) {
  int number = -1;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || number < 0 || number > kWrites) return std::nullopt;
  if (value != CounterValue(number)) return std::nullopt;
  return number;
}

// One reader's view; the first thing wrong ends its reading.
struct ReaderResult {
  int Reads = 0;
  std::string Problem;
};

// Reads the key's values until told to stop; `fresh` makes a new registry object for
// every read, otherwise one object opens the key again and again.
ReaderResult ReadUntil(const std::string& path, const std::atomic<bool>& stop, bool fresh) {
  ReaderResult result;
  int lastSeen = 0;
  std::optional<Registry> reused;
  if (!fresh) reused.emplace(Access::Read, path);
  try {
    while (!stop.load()) {
      std::optional<Registry> own;
      Registry& registry = fresh ? own.emplace(Access::Read, path) : *reused;
      if (!registry.OpenKeyReadOnly(kKey)) {
        result.Problem = "key missing";
        return result;
      }
      const std::string counter = registry.ReadString("Counter");
      const std::optional<int> number = CounterNumber(counter);
      if (!number) {
        result.Problem = "torn counter '" + counter.substr(0, 20) + "' of size " +
                         std::to_string(counter.size());
        return result;
      }
      if (*number < lastSeen) {
        result.Problem =
            "went back from " + std::to_string(lastSeen) + " to " + std::to_string(*number);
        return result;
      }
      lastSeen = *number;
      if (registry.ReadString("Before") != "kept" || registry.ReadInteger("After") != 42) {
        result.Problem = "other value lost at counter " + std::to_string(*number);
        return result;
      }
      ++result.Reads;
    }
  } catch (const std::exception& error) {
    result.Problem = std::string("raised: ") + error.what();
  }
  return result;
}

class RegistryReadWhileWriteTest : public ::testing::TestWithParam<FileForm> {
 protected:
  std::string FilePath() const { return (folder_.Path() / "registry.reg").string(); }

  TemporaryFolder folder_;
};

TEST_P(RegistryReadWhileWriteTest, ReadersSeeWholeStatesInOrder) {
  WriteBytes(FilePath(), test_files::FileBytes(kInitialFile, GetParam()));
  std::atomic<bool> stop{false};
  std::vector<ReaderResult> results(kReaders);
  std::vector<std::thread> readers;
  for (int reader = 0; reader < kReaders; ++reader) {
    readers.emplace_back([this, reader, &stop, &results] {
      results[static_cast<std::size_t>(reader)] = ReadUntil(FilePath(), stop, reader % 2 == 0);
    });
  }

  std::string writeProblem;
  try {
    Registry writer(Access::All, FilePath());
    if (writer.OpenKey(kKey, false)) {
      for (int n = 1; n <= kWrites; ++n) writer.WriteString("Counter", CounterValue(n));
    } else {
      writeProblem = "key missing";
    }
  } catch (const std::exception& error) {
    writeProblem = error.what();
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();

  EXPECT_EQ(writeProblem, "");
  for (int reader = 0; reader < kReaders; ++reader) {
    const ReaderResult& result = results[static_cast<std::size_t>(reader)];
    EXPECT_EQ(result.Problem, "") << "reader " << reader << " after " << result.Reads << " reads";
    RecordProperty("reads" + std::to_string(reader), result.Reads);
  }
  // The last state is the one every later read sees.
  Registry registry(Access::Read, FilePath());
  ASSERT_TRUE(registry.OpenKeyReadOnly(kKey));
  EXPECT_EQ(registry.ReadString("Counter"), CounterValue(kWrites));
  EXPECT_EQ(NamesIn(folder_.Path()), std::set<std::string>{"registry.reg"});
}

INSTANTIATE_TEST_SUITE_P(Forms, RegistryReadWhileWriteTest,
                         ::testing::Values(test_files::kUtf16Crlf, test_files::kUtf8Lf),
                         testing_support::CaseName());

}  // namespace
}  // namespace platform::registry
