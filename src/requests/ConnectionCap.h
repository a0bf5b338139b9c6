// How many database connections the requests of one client hold at one time: fewer than
// the database server accepts, so that the ERP's own programs still log in however many
// requests arrive. A request beyond the cap waits a moment for a connection to be given
// back; the caller answers 503 when none comes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

struct ConnectionCapLimits {
  // The environment variable that sets the cap of every client; unset, three quarters of
  // the server's max_connections, read at a client's first connection.
  static constexpr const char* Variable = "KESTRIX_DB_CONNECTIONS";
  static constexpr unsigned ServerShareNumerator = 3;
  static constexpr unsigned ServerShareDenominator = 4;
  // How long a request waits for a free connection, and the retry time its 503 names.
  static constexpr std::chrono::seconds Wait{2};
  static constexpr unsigned RetryAfterSeconds = 1;
};

class ConnectionCap {
 public:
  // A cap of 0 is learned from the server: until then one connection at a time, the
  // one that asks the server.
  explicit ConnectionCap(unsigned cap) : cap_(cap == 0 ? 1 : cap), learned_(cap != 0) {}

  struct GiveBack {
    void operator()(ConnectionCap* cap) const { cap->Release(); }
  };
  // A connection taken; given back when the ticket goes.
  using Ticket = std::unique_ptr<ConnectionCap, GiveBack>;

  // Empty when no connection came free within the wait.
  Ticket Take(std::chrono::milliseconds wait);
  // Whether the holder of a ticket should tell the cap the server's max_connections.
  bool NeedsServerLimit();
  void LearnServerLimit(long long maxConnections);

 private:
  void Release();

  std::mutex mutex_;
  std::condition_variable released_;
  unsigned held_ = 0;
  unsigned cap_;
  bool learned_;
};

// One cap per client, made at the client's first request.
class ClientConnectionCaps {
 public:
  // Reads the environment variable.
  ClientConnectionCaps();
  ConnectionCap& ForClient(const std::string& clientName);

 private:
  std::mutex mutex_;
  unsigned configured_;
  std::unordered_map<std::string, std::unique_ptr<ConnectionCap>> caps_;
};
