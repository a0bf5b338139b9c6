// What integration tests share: a fresh temporary folder, the real kestrix-server
// binary started on a free port with a registry file of the test's own, and HTTP
// clients (libcurl, and a raw socket for byte-exact looks at the answer).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace testing_support {

// A TCP port nobody listens on right now.
unsigned short FreePort();
// Whether something accepts connections on 127.0.0.1:port.
bool PortAnswers(unsigned short port);

// A registry file with the service's port and the given clients (each with a connection
// key under the mailer's client list).
std::string RegistryText(unsigned short port, const std::vector<std::string>& clients);
// The registry key of a client on the mailer's list whose connection names no database.
std::string ClientWithoutDatabase(const std::string& client);

struct ProgramResult {
  int ExitStatus = -1;
  std::string Output;  // standard output
  std::string Errors;  // standard error
};

// Runs the binary (or a copy of it placed elsewhere) with arguments and extra environment
// to its end; one still running after 30 seconds is killed (exit status 137).
ProgramResult RunProgram(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         const std::filesystem::path& binary = {});

// The real binary running as the service; stopped (SIGTERM, then SIGKILL) on destruction.
class ServerProcess {
 public:
  // Starts the binary with KESTRIX_REGISTRY, TEMP and KESTRIX_EVENTLOG inside folder and
  // its standard output going to OutputPath;
  // binary names a copy of it placed elsewhere (its program folder matters), empty for
  // the built one.
  ServerProcess(const std::filesystem::path& folder, const std::string& registryText,
                std::map<std::string, std::string> environment = {},
                const std::filesystem::path& binary = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits until the port answers; false when the process ended or time ran out.
  bool WaitUntilListening(unsigned short port,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends a signal and waits for the end; returns the exit status (-1 on time-out).
  int SignalAndWait(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the process to end by itself; returns the exit status (-1 on time-out).
  int WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool Running();
  pid_t Pid() const { return pid_; }
  std::filesystem::path EventLogPath() const { return folder_ / "eventlog.txt"; }
  // The file that receives the service's standard output.
  std::filesystem::path OutputPath() const { return folder_ / "stdout.txt"; }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int exitStatus_ = -1;
};

struct HttpAnswer {
  long Status = 0;
  std::string StatusLine;
  std::multimap<std::string, std::string> Headers;  // lower-case names
  std::string Body;
  std::string Header(const std::string& lowerName) const;
  bool HasHeader(const std::string& lowerName) const { return Headers.count(lowerName) > 0; }
};

// Every byte but letters, digits, "-", "_" and "." as a percent escape.
std::string UrlEncode(const std::string& text);

// A request through libcurl, a real HTTP client.
HttpAnswer CurlRequest(const std::string& method, const std::string& url,
                       const std::vector<std::string>& headers = {}, const std::string& body = "");

// Sends bytes on a fresh connection and returns everything until the server closes.
std::string RawExchange(unsigned short port, const std::string& request);

// A connection to 127.0.0.1 that the test holds open: to send a request in pieces, to
// keep a connection silent, to see whether an answer has come.
class RawConnection {
 public:
  // Raises std::runtime_error when nothing listens on the port. The connection comes
  // from fromAddress, another loopback address (127.0.0.2, say) when the service is to
  // see another peer.
  explicit RawConnection(unsigned short port, const std::string& fromAddress = "127.0.0.1");
  ~RawConnection();
  RawConnection(RawConnection&& other) noexcept;
  RawConnection& operator=(RawConnection&& other) noexcept;
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void Send(const std::string& bytes);
  // Whether bytes, or the end of the connection, arrive within the time.
  bool Readable(std::chrono::milliseconds timeout);
  // The bytes that arrive next, waiting up to 10 seconds for them.
  std::string Receive();
  // Everything until the server closes or resets the connection (each read waits up to
  // 10 seconds).
  std::string ReceiveToEnd();

 private:
  int fd_;
};

}  // namespace testing_support
