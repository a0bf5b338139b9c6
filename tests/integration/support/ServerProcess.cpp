#include "integration/support/ServerProcess.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cctype>

#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

// How long RunProgram waits for the program's end.
constexpr std::chrono::seconds kProgramSeconds{30};

unsigned short FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

namespace {

int ConnectLoopback(unsigned short port, const std::string& fromAddress = "127.0.0.1") {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is chosen at the connect, as without the bind, so that many connections fit.
  const int noPortYet = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &noPortYet, sizeof noPortYet);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  if (::inet_pton(AF_INET, fromAddress.c_str(), &from.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    ::close(fd);
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    std::string name = text.substr(0, text.find('='));
    if (!extra.count(name)) result.push_back(text);
  }
  for (const auto& [name, value] : extra) result.push_back(name + "=" + value);
  return result;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

pid_t Spawn(std::vector<std::string> arguments, const std::map<std::string, std::string>& extra,
            posix_spawn_file_actions_t* actions, std::string binary = KESTRIX_SERVER_BINARY) {
  arguments.insert(arguments.begin(), binary);
  auto environment = EnvironmentWith(extra);
  auto argv = Pointers(arguments);
  auto envp = Pointers(environment);
  pid_t pid = -1;
  if (posix_spawn(&pid, binary.c_str(), actions, nullptr, argv.data(), envp.data()) != 0) {
    throw std::runtime_error("cannot start " + binary);
  }
  return pid;
}

// Spawn settings that append the child's standard output to a file.
class OutputToFile {
 public:
  explicit OutputToFile(const fs::path& path) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 1, path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
  }
  ~OutputToFile() { posix_spawn_file_actions_destroy(&actions_); }
  OutputToFile(const OutputToFile&) = delete;
  OutputToFile& operator=(const OutputToFile&) = delete;
  posix_spawn_file_actions_t* Actions() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

int StatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  return 128 + WTERMSIG(waitStatus);
}

}  // namespace

bool PortAnswers(unsigned short port) {
  int fd = ConnectLoopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string RegistryText(unsigned short port, const std::vector<std::string>& clients) {
  char portText[16];
  std::snprintf(portText, sizeof portText, "%08x", port);
  std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\Kestrix]\r\n\"Port\"=dword:" +
      std::string(portText) + "\r\n";
  for (const auto& client : clients) text += ClientWithoutDatabase(client);
  return text;
}

std::string ClientWithoutDatabase(const std::string& client) {
  return "\r\n[HKEY_LOCAL_MACHINE\\Software\\Zelmware\\MORXMailer\\clients\\" + client +
         "]\r\n\"remoteHost\"=\"127.0.0.1\"\r\n\"dbdir\"=\"/tmp\"\r\n";
}

ProgramResult RunProgram(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         const fs::path& binary) {
  TemporaryFolder folder;
  fs::path outPath = folder.Path() / "out", errPath = folder.Path() / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0644);
  const pid_t pid = binary.empty() ? Spawn(arguments, environment, &actions)
                                   : Spawn(arguments, environment, &actions, binary.string());
  posix_spawn_file_actions_destroy(&actions);
  // A program that does not end (a service that starts where it should have failed) is
  // ended, so that the test fails instead of waiting for ever.
  const auto deadline = std::chrono::steady_clock::now() + kProgramSeconds;
  int waitStatus = 0;
  while (::waitpid(pid, &waitStatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &waitStatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {StatusOf(waitStatus), ReadBytes(outPath), ReadBytes(errPath)};
}

ServerProcess::ServerProcess(const fs::path& folder, const std::string& registryText,
                             std::map<std::string, std::string> environment, const fs::path& binary)
    : folder_(folder) {
  WriteBytes(folder / "registry.reg", registryText);
  fs::create_directories(folder / "temp");
  environment.emplace("KESTRIX_REGISTRY", (folder / "registry.reg").string());
  environment.emplace("TEMP", (folder / "temp").string());
  environment.emplace("KESTRIX_EVENTLOG", EventLogPath().string());
  OutputToFile output(OutputPath());
  pid_ = binary.empty() ? Spawn({}, environment, output.Actions())
                        : Spawn({}, environment, output.Actions(), binary.string());
}

ServerProcess::~ServerProcess() {
  if (Running()) SignalAndWait(SIGTERM, std::chrono::seconds(5));
  if (Running()) SignalAndWait(SIGKILL);
}

bool ServerProcess::Running() {
  if (exitStatus_ >= 0) return false;
  int waitStatus = 0;
  if (::waitpid(pid_, &waitStatus, WNOHANG) == pid_) {
    exitStatus_ = StatusOf(waitStatus);
    return false;
  }
  return true;
}

bool ServerProcess::WaitUntilListening(unsigned short port, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!Running()) return false;
    if (PortAnswers(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int ServerProcess::WaitForExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exitStatus_;
}

int ServerProcess::SignalAndWait(int signal, std::chrono::milliseconds timeout) {
  if (Running()) ::kill(pid_, signal);
  return WaitForExit(timeout);
}

std::string HttpAnswer::Header(const std::string& lowerName) const {
  auto found = Headers.find(lowerName);
  return found == Headers.end() ? "" : found->second;
}

namespace {

size_t CollectBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* target) {
  auto& answer = *static_cast<HttpAnswer*>(target);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    answer.StatusLine = line;
    answer.Headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    answer.Headers.emplace(name, value);
  }
  return size * count;
}

}  // namespace

std::string UrlEncode(const std::string& text) {
  std::string result;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      result += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      result += escape;
    }
  }
  return result;
}

HttpAnswer CurlRequest(const std::string& method, const std::string& url,
                       const std::vector<std::string>& headers, const std::string& body) {
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  curl_slist* headerList = nullptr;
  for (const auto& header : headers) headerList = curl_slist_append(headerList, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (!body.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.Body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  CURLcode result = curl_easy_perform(curl);
  if (result == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.Status);
  curl_slist_free_all(headerList);
  curl_easy_cleanup(curl);
  if (result != CURLE_OK) throw std::runtime_error(curl_easy_strerror(result));
  return answer;
}

std::string RawExchange(unsigned short port, const std::string& request) {
  RawConnection connection(port);
  connection.Send(request);
  return connection.ReceiveToEnd();
}

RawConnection::RawConnection(unsigned short port, const std::string& fromAddress)
    : fd_(ConnectLoopback(port, fromAddress)) {
  if (fd_ < 0) throw std::runtime_error("cannot connect");
  timeval timeout{10, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

RawConnection::RawConnection(RawConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RawConnection& RawConnection::operator=(RawConnection&& other) noexcept {
  std::swap(fd_, other.fd_);
  return *this;
}

void RawConnection::Send(const std::string& bytes) {
  ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool RawConnection::Readable(std::chrono::milliseconds timeout) {
  pollfd descriptor{fd_, POLLIN, 0};
  return ::poll(&descriptor, 1, static_cast<int>(timeout.count())) > 0;
}

std::string RawConnection::Receive() {
  char buffer[8192];
  const ssize_t received = ::recv(fd_, buffer, sizeof buffer, 0);
  return received > 0 ? std::string(buffer, static_cast<std::size_t>(received)) : "";
}

std::string RawConnection::ReceiveToEnd() {
  std::string answer;
  for (std::string piece = Receive(); !piece.empty(); piece = Receive()) answer += piece;
  return answer;
}

}  // namespace testing_support
