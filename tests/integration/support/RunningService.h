// What most integration tests start with: the real binary on a free port of its own,
// with a temporary folder for its files and a registry naming the test's clients; and
// the employee table whose "anna" logs in.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "integration/support/ServerProcess.h"

namespace testing_support {

// The employee table the login reads.
extern const char* const EmployeeTable;

// The employee table with "anna", allowed to log in with the password, followed by the
// given statements.
std::vector<std::string> WithEmployeeAnna(const std::vector<std::string>& statements = {},
                                          const std::string& password = "geheim");

// A raw answer cut at the blank line: the head keeps the status line and the header
// lines with their line ends.
struct RawAnswer {
  std::string Head;
  std::string Body;
  bool HasLine(const std::string& line) const {
    return Head.find("\r\n" + line + "\r\n") != std::string::npos;
  }
};
RawAnswer SplitAnswer(const std::string& raw);

class RunningService {
 public:
  // A temporary folder and a free port; the binary runs after Start.
  RunningService();
  ~RunningService();
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;

  // Starts the binary with the registry of the port followed by registryKeys (client
  // keys, usually); true once it listens. The environment and binary go to
  // ServerProcess unchanged.
  [[nodiscard]] bool Start(const std::string& registryKeys,
                           std::map<std::string, std::string> environment = {},
                           const std::filesystem::path& binary = {});

  const std::filesystem::path& Folder() const { return folder_.Path(); }
  unsigned short Port() const { return port_; }
  ServerProcess& Server() { return *server_; }

  std::string Url(const std::string& target) const;
  HttpAnswer Get(const std::string& target, const std::vector<std::string>& headers = {}) const;
  // The bytes the service answers to a request of these header lines, each with its
  // line end.
  std::string Raw(const std::string& method, const std::string& target,
                  const std::string& headerLines = "Host: x\r\n") const;

 private:
  TemporaryFolder folder_;
  unsigned short port_;
  std::unique_ptr<ServerProcess> server_;
};

}  // namespace testing_support
