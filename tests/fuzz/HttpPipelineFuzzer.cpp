// The whole request pipeline from the bytes of a request to the bytes of its answer,
// without a socket: parsing and limits, the decoded request object, the service's events
// (preflight, client list, Digest header, upload streams, the dispatcher) up to the
// client's database connection, which fails here, and the encoding of the answer.
// Every answer must frame itself: one status line, header lines without stray line
// breaks, one Content-Length that the body matches, and "Connection: close".
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "service/KestrixServer.h"
#include "support/TestFiles.h"

using fuzz_support::Require;

namespace {

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

// "Demo" names a database server that is not there, so that its requests end at the
// connection; "Leer" is on the client list without a key of its own.
std::string RegistryText(const std::filesystem::path& folder) {
  return "Windows Registry Editor Version 5.00\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\MORXMailer\\clients\\Demo]\r\n"
         "\"remoteHost\"=\"" +
         (folder / "no-server.sock").string() +
         "\"\r\n\"remoteUser\"=\"kestrix\"\r\n\"remotePassword\"=\"kestrix\"\r\n"
         "\"remoteDatabase\"=\"demo\"\r\n\"dbdir\"=\"" +
         (folder / "data").string() +
         "\"\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\MORXMailer\\clients\\Leer\\Sub]\r\n";
}

struct Service {
  testing_support::TemporaryFolder folder;
  std::unique_ptr<TKestrixServer> module;

  Service() {
    testing_support::WriteBytes(folder.Path() / "registry.reg", RegistryText(folder.Path()));
    std::filesystem::create_directories(folder.Path() / "data");
    setenv("KESTRIX_REGISTRY", (folder.Path() / "registry.reg").c_str(), 1);
    setenv("TEMP", folder.Path().c_str(), 1);
    module = std::make_unique<TKestrixServer>();
    KestrixServer = module.get();
  }
};

TKestrixServer& ServiceModule() {
  static Service service;
  return *service.module;
}

std::vector<std::string_view> HeaderLines(std::string_view head) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < head.size();) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) end = head.size();
    lines.push_back(head.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

bool NameIs(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' &&
         platform::text::SameText(line.substr(0, name.size()), name);
}

void CheckFraming(std::string_view answer) {
  if (answer.starts_with(kContinue)) answer.remove_prefix(kContinue.size());
  if (answer.empty()) return;  // the request ended before it was complete
  const std::size_t headEnd = answer.find(kHeadEnd);
  Require(headEnd != std::string_view::npos, "the answer's head ends with an empty line");
  const std::string_view body = answer.substr(headEnd + kHeadEnd.size());
  const std::vector<std::string_view> lines = HeaderLines(answer.substr(0, headEnd));

  Require(lines[0].starts_with("HTTP/1.1 ") && lines[0].size() >= 13 &&
              std::isdigit(static_cast<unsigned char>(lines[0][9])) && lines[0][12] == ' ',
          "the answer opens with a status line");
  int lengthLines = 0;
  int connectionLines = 0;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string_view line = lines[index];
    Require(line.find_first_of("\r\n") == std::string_view::npos,
            "no header line holds a stray CR or LF");
    if (index == 0) continue;
    Require(line.find(':') != std::string_view::npos, "every header line has a name");
    if (NameIs(line, "Content-Length")) {
      ++lengthLines;
      // A HEAD request's answer names the length of the body it leaves out.
      Require(body.empty() || line == "Content-Length: " + std::to_string(body.size()),
              "Content-Length counts the body");
    }
    if (NameIs(line, "Connection")) {
      ++connectionLines;
      Require(line == "Connection: close", "the connection closes after the answer");
    }
  }
  Require(lengthLines == 1, "one Content-Length line");
  Require(connectionLines == 1, "one Connection line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string request(fuzz_support::AsText(data, size));
  CheckFraming(ServiceModule().IdHTTPServer1.ServeRawRequest(request));
  return 0;
}
