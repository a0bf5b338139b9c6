#include "integration/support/RunningService.h"

namespace testing_support {

const char* const EmployeeTable =
    "CREATE TABLE Mitarbeiter (RecId INT AUTO_INCREMENT PRIMARY KEY, Nummer INT, "
    "Anmeldename VARCHAR(40), Passwort VARCHAR(40), Anmeldung BOOLEAN)";

std::vector<std::string> WithEmployeeAnna(const std::vector<std::string>& statements,
                                          const std::string& password) {
  std::vector<std::string> all{EmployeeTable,
                               "INSERT INTO Mitarbeiter (Nummer, Anmeldename, Passwort, "
                               "Anmeldung) VALUES (1, 'anna', '" +
                                   password + "', true)"};
  all.insert(all.end(), statements.begin(), statements.end());
  return all;
}

RawAnswer SplitAnswer(const std::string& raw) {
  std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return {raw, ""};
  return {raw.substr(0, end + 2), raw.substr(end + 4)};
}

RunningService::RunningService() : port_(FreePort()) {}

// The service stops before its folder goes.
RunningService::~RunningService() {
  server_.reset();
}

bool RunningService::Start(const std::string& registryKeys,
                           std::map<std::string, std::string> environment,
                           const std::filesystem::path& binary) {
  server_ = std::make_unique<ServerProcess>(folder_.Path(), RegistryText(port_, {}) + registryKeys,
                                            std::move(environment), binary);
  return server_->WaitUntilListening(port_);
}

std::string RunningService::Url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

HttpAnswer RunningService::Get(const std::string& target,
                               const std::vector<std::string>& headers) const {
  return CurlRequest("GET", Url(target), headers);
}

std::string RunningService::Raw(const std::string& method, const std::string& target,
                                const std::string& headerLines) const {
  return RawExchange(port_, method + " " + target + " HTTP/1.1\r\n" + headerLines + "\r\n");
}

}  // namespace testing_support
