#include "integration/support/ProcessMemory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace testing_support {

namespace {

// A line "Name:   <kB> kB" of the process's status, in bytes.
std::size_t StatusBytes(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = name + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) == 0) return std::stoul(line.substr(prefix.size())) * 1024;
  }
  ADD_FAILURE() << "no " << name << " for " << pid;
  return 0;
}

}  // namespace

std::size_t PeakMemory(pid_t pid) {
  return StatusBytes(pid, "VmHWM");
}

std::size_t ResidentMemory(pid_t pid) {
  return StatusBytes(pid, "VmRSS");
}

void ResetPeakMemory(pid_t pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

}  // namespace testing_support
