// Inside the HTTP layer: a connected socket as the synchronous stream Beast reads and
// writes. The socket never blocks: a read or write that would wait polls instead, so
// that a read's wait ends at the read time-out, at the read deadline, at the end of a
// window of the input rate, or when the server stops (as at the end of the input), and a
// write's wait at the write time-out. The deadline and the rate are checked before each
// read.
#pragma once

#include <sys/uio.h>

#include <array>
#include <chrono>
#include <cstddef>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

namespace platform::http::detail {

// Raised once, when the server stops; it ends every wait for input.
class StopSignal {
 public:
  StopSignal();  // raises std::system_error when it cannot be made
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void Raise();
  int Handle() const { return fd_; }

 private:
  int fd_;
};

class SocketStream {
 public:
  using error_code = boost::system::error_code;

  // Owns fd, a socket that does not block.
  SocketStream(int fd, const StopSignal& stop) : fd_(fd), stop_(stop) {}
  ~SocketStream();
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  using Clock = std::chrono::steady_clock;

  // Reads after this moment fail as timed out, however often the peer sends a byte.
  void SetReadDeadline(Clock::time_point deadline) { readDeadline_ = deadline; }
  // From now on, reads fail as timed out once a window has brought fewer than
  // bytesPerSecond for each of its seconds; the first window is free.
  void RequireInputRate(std::size_t bytesPerSecond, std::chrono::seconds window);

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, error_code& error) {
    const boost::asio::mutable_buffer buffer = *boost::asio::buffer_sequence_begin(buffers);
    return Receive(buffer.data(), buffer.size(), error);
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    return OrThrow(read_some(buffers, lastError_));
  }
  // Gathers the buffers into one system call, so that the head and the body of an
  // answer leave together.
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, error_code& error) {
    std::array<iovec, 16> pieces{};
    std::size_t count = 0;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers) && count < pieces.size(); ++it) {
      const boost::asio::const_buffer buffer = *it;
      if (buffer.size() > 0) pieces[count++] = {const_cast<void*>(buffer.data()), buffer.size()};
    }
    return Send(pieces.data(), count, error);
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    return OrThrow(write_some(buffers, lastError_));
  }

  // After an answer to a request read whole: input the peer sent beyond it is taken off
  // first, since closing a socket with unread input resets the connection and the peer
  // might lose the answer.
  void EndAfterAnswer();
  // After a refusal, written while the peer may still be sending: the peer is told the
  // answer is complete, and then what arrived is taken off.
  void EndAfterRefusal();

 private:
  std::size_t Receive(void* data, std::size_t size, error_code& error);
  std::size_t Send(const iovec* pieces, std::size_t count, error_code& error);
  bool InputOverdue();
  bool WaitForInput();
  bool WaitForRoom();
  bool TakeOffUnreadInput();
  std::size_t OrThrow(std::size_t count) const {
    if (lastError_) throw boost::system::system_error(lastError_);
    return count;
  }

  int fd_;
  const StopSignal& stop_;
  Clock::time_point readDeadline_ = Clock::time_point::max();
  // The input rate, once required: the window that runs, what it must bring and has
  // brought.
  struct InputRate {
    std::size_t bytesPerWindow = 0;
    std::chrono::seconds window{};
    Clock::time_point windowEnds = Clock::time_point::max();
    std::size_t due = 0;
    std::size_t brought = 0;
  };
  InputRate rate_;
  error_code lastError_;
};

}  // namespace platform::http::detail
