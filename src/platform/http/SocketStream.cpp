#include "platform/http/SocketStream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <boost/asio/error.hpp>

#include "platform/http/Http.h"

namespace platform::http::detail {

namespace {

using boost::system::error_code;

std::size_t Success(error_code& error, ssize_t count) {
  error = {};
  return static_cast<std::size_t>(count);
}

std::size_t Failure(error_code& error, error_code failure) {
  error = failure;
  return 0;
}

error_code LastSystemError() {
  return {errno, boost::system::system_category()};
}

bool WouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

using Clock = std::chrono::steady_clock;

// Rounded up, so that a wait never ends just before its moment.
int MillisecondsUntil(Clock::time_point moment) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Waits until one of the descriptors is ready; false when the moment passed first.
template <std::size_t Count>
bool PollUntil(std::array<pollfd, Count>& descriptors, Clock::time_point moment) {
  for (;;) {
    const int ready = ::poll(descriptors.data(), descriptors.size(), MillisecondsUntil(moment));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

StopSignal::~StopSignal() {
  ::close(fd_);
}

// The counter is never read back, so the descriptor stays readable from now on.
void StopSignal::Raise() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

SocketStream::~SocketStream() {
  ::close(fd_);
}

void SocketStream::RequireInputRate(std::size_t bytesPerSecond, std::chrono::seconds window) {
  rate_.bytesPerWindow = bytesPerSecond * static_cast<std::size_t>(window.count());
  rate_.window = window;
  rate_.windowEnds = Clock::now() + window;
  rate_.due = 0;
  rate_.brought = 0;
}

std::size_t SocketStream::Receive(void* data, std::size_t size, error_code& error) {
  for (;;) {
    if (InputOverdue()) return Failure(error, boost::asio::error::timed_out);
    const ssize_t received = ::recv(fd_, data, size, 0);
    if (received > 0) {
      rate_.brought += static_cast<std::size_t>(received);
      return Success(error, received);
    }
    if (received == 0) return Failure(error, boost::asio::error::eof);
    if (WouldBlock(errno)) {
      if (!WaitForInput()) return Failure(error, boost::asio::error::timed_out);
    } else if (errno != EINTR) {
      return Failure(error, LastSystemError());
    }
  }
}

std::size_t SocketStream::Send(const iovec* pieces, std::size_t count, error_code& error) {
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(pieces);
  message.msg_iovlen = count;
  for (;;) {
    const ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    if (sent >= 0) return Success(error, sent);
    if (WouldBlock(errno)) {
      if (!WaitForRoom()) return Failure(error, boost::asio::error::timed_out);
    } else if (errno != EINTR) {
      return Failure(error, LastSystemError());
    }
  }
}

// Past the read deadline, or at the end of a window that brought too little. A window
// that brought enough starts the next.
bool SocketStream::InputOverdue() {
  const Clock::time_point now = Clock::now();
  if (now > readDeadline_) return true;
  if (now < rate_.windowEnds) return false;
  if (rate_.brought < rate_.due) return true;
  rate_.windowEnds = now + rate_.window;
  rate_.due = rate_.bytesPerWindow;
  rate_.brought = 0;
  return false;
}

// False when the read time-out passed. The wait ends early at the read deadline or the
// end of the rate's window, for the read that follows to check them. A stop ends the
// wait as if input had come: the read that follows finds what is there, or the end of
// the input.
bool SocketStream::WaitForInput() {
  std::array<pollfd, 2> descriptors{{{fd_, POLLIN, 0}, {stop_.Handle(), POLLIN, 0}}};
  const Clock::time_point timeout = Clock::now() + Limits::ReadTimeout;
  const Clock::time_point until = std::min({timeout, readDeadline_, rate_.windowEnds});
  if (!PollUntil(descriptors, until)) return until < timeout && Clock::now() >= until;
  if (descriptors[0].revents == 0) ::shutdown(fd_, SHUT_RD);
  return true;
}

bool SocketStream::WaitForRoom() {
  std::array<pollfd, 1> descriptors{{{fd_, POLLOUT, 0}}};
  return PollUntil(descriptors, Clock::now() + Limits::WriteTimeout);
}

void SocketStream::EndAfterAnswer() {
  if (TakeOffUnreadInput()) EndAfterRefusal();
}

void SocketStream::EndAfterRefusal() {
  ::shutdown(fd_, SHUT_WR);
  for (int pieces = 0; pieces < 64; ++pieces) {
    if (!TakeOffUnreadInput()) break;
  }
}

// Whether there was input to take off.
bool SocketStream::TakeOffUnreadInput() {
  char discarded[16 * 1024];
  return ::recv(fd_, discarded, sizeof discarded, MSG_DONTWAIT) > 0;
}

}  // namespace platform::http::detail
