// Inside the HTTP layer: where connections come in and wait for their first bytes. The
// listening socket, the stop signal and every connection that has sent nothing yet wait
// in one epoll set, and the connection threads that wait take its events one at a time:
// a new connection is accepted (or handed back for refusal when the server, or its
// peer, holds as many as it may) and then waits in the set, and a connection whose first
// bytes came goes to the thread that took its event, which serves it to its end. A
// thread thus sleeps only while nothing at all is ready, not once for a connection and
// again for its request.
// A connection that sends nothing until its header deadline, or is still waiting at a
// stop, has its input ended, and so goes to a thread that finds the end of its input.
// No peer holds more than its share of the places, so a peer that opens connections
// without end leaves the others room.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include <boost/intrusive/list.hpp>

#include "platform/http/Http.h"
#include "platform/http/Listener.h"
#include "platform/http/PeerShares.h"

namespace platform::http::detail {

class StopSignal;

// A connection the server holds: its socket until a stream takes it over, its peer,
// and its place among the open connections, given back when the object goes.
class OpenConnection : public boost::intrusive::list_base_hook<> {
 public:
  OpenConnection(const AcceptedConnection& accepted, PeerShares& places);
  ~OpenConnection();
  OpenConnection(const OpenConnection&) = delete;
  OpenConnection& operator=(const OpenConnection&) = delete;

  // False when the server, or the peer, already held as many connections as it may.
  bool Admitted() const { return admitted_; }
  const AcceptedConnection& Accepted() const { return accepted_; }
  // When it was accepted: the header deadline counts from here.
  std::chrono::steady_clock::time_point AcceptedAt() const { return acceptedAt_; }
  int Socket() const { return accepted_.Fd; }
  // The socket goes to the caller, who closes it.
  int ReleaseSocket();

 private:
  friend class Doorway;
  AcceptedConnection accepted_;
  std::chrono::steady_clock::time_point acceptedAt_;
  HeldShare place_;
  bool admitted_;
  std::chrono::steady_clock::time_point waitEnds_{};
  bool waitEnded_ = false;
};

class Doorway {
 public:
  // Registers both in a new epoll set; raises std::system_error when it cannot be made.
  // A connection waits at most headerDeadline from its accept.
  Doorway(Listener& listener, const StopSignal& stop, std::chrono::seconds headerDeadline);
  ~Doorway();
  Doorway(const Doorway&) = delete;
  Doorway& operator=(const Doorway&) = delete;

  struct Arrival {
    enum class Kind {
      Request,    // the connection's first bytes came (or its input ended): serve it
      OverLimit,  // a new connection beyond the limit: refuse it
      Closed,     // the server stops and no connection waits any more
    };
    Kind What = Kind::Closed;
    std::unique_ptr<OpenConnection> Connection;
  };
  // Waits for the next connection to serve or refuse.
  Arrival Next();
  // At a stop, once the listener is closed and the stop signal raised: every waiting
  // connection, and every one that starts to wait from now on, has its input ended.
  void Stop();

 private:
  bool TakeNewConnection(Arrival& arrival);
  bool ArmListener(int operation);
  void WaitForFirstBytes(std::unique_ptr<OpenConnection> connection);
  std::unique_ptr<OpenConnection> TakeWaiting(OpenConnection* connection);
  void EndOverdueWaits();
  void EndWait(OpenConnection& connection);
  void ArmTimer();
  bool AllTaken();
  void CloseDescriptors();

  Listener& listener_;
  const StopSignal& stop_;
  int epoll_;
  int timer_;  // goes off when a wait ends
  std::chrono::seconds headerDeadline_;
  // The places of the open connections, in all and of each peer network.
  PeerShares places_{Limits::MaxConnections, Limits::MaxConnectionsPerPeer};
  // Connections in the set, in the order they came, so that the first to wait is the
  // first whose wait ends; each leaves the list when a thread takes it.
  std::mutex mutex_;
  boost::intrusive::list<OpenConnection> waiting_;
  bool stopping_ = false;
  bool timerArmed_ = false;
};

}  // namespace platform::http::detail
