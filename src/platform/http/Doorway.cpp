#include "platform/http/Doorway.h"

#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/http/Http.h"
#include "platform/http/SocketStream.h"

namespace platform::http::detail {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void RaiseSystemError(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Readiness for input, reported to one waiting thread only, once.
epoll_event OneInputEvent(const void* source) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLONESHOT;
  event.data.ptr = const_cast<void*>(source);
  return event;
}

bool CameFrom(const epoll_event& event, const void* source) {
  return event.data.ptr == source;
}

// Readiness for input, reported for as long as it lasts.
epoll_event LastingInputEvent(const void* source) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = const_cast<void*>(source);
  return event;
}

// The steady clock is the monotonic one.
itimerspec AtTime(Clock::time_point time) {
  const auto sinceEpoch = time.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
  itimerspec value{};
  value.it_value.tv_sec = static_cast<time_t>(seconds.count());
  value.it_value.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count());
  return value;
}

}  // namespace

OpenConnection::OpenConnection(const AcceptedConnection& accepted, PeerShares& places)
    : accepted_(accepted),
      acceptedAt_(Clock::now()),
      place_(places, PeerNetwork(accepted)),
      admitted_(place_.GrowTo(1)) {}

OpenConnection::~OpenConnection() {
  if (accepted_.Fd >= 0) ::close(accepted_.Fd);
}

int OpenConnection::ReleaseSocket() {
  return std::exchange(accepted_.Fd, -1);
}

// The stop signal stays readable once raised, so it wakes every waiting thread.
Doorway::Doorway(Listener& listener, const StopSignal& stop, std::chrono::seconds headerDeadline)
    : listener_(listener),
      stop_(stop),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)),
      headerDeadline_(headerDeadline) {
  epoll_event stopEvent = LastingInputEvent(&stop_);
  epoll_event timerEvent = LastingInputEvent(&timer_);
  if (epoll_ < 0 || timer_ < 0 ||
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_.Handle(), &stopEvent) != 0 ||
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, timer_, &timerEvent) != 0 || !ArmListener(EPOLL_CTL_ADD)) {
    const int error = errno;
    CloseDescriptors();
    errno = error;
    RaiseSystemError("epoll");
  }
}

// Only connections whose event no thread took are left by now.
Doorway::~Doorway() {
  waiting_.clear_and_dispose([](OpenConnection* connection) { delete connection; });
  CloseDescriptors();
}

void Doorway::CloseDescriptors() {
  if (timer_ >= 0) ::close(timer_);
  if (epoll_ >= 0) ::close(epoll_);
}

Doorway::Arrival Doorway::Next() {
  Arrival arrival;
  for (;;) {
    epoll_event event{};
    if (::epoll_wait(epoll_, &event, 1, -1) <= 0) continue;
    if (CameFrom(event, &listener_)) {
      if (TakeNewConnection(arrival)) return arrival;
    } else if (CameFrom(event, &timer_)) {
      EndOverdueWaits();
    } else if (CameFrom(event, &stop_)) {
      if (AllTaken()) return arrival;
    } else {
      arrival.What = Arrival::Kind::Request;
      arrival.Connection = TakeWaiting(static_cast<OpenConnection*>(event.data.ptr));
      return arrival;
    }
  }
}

void Doorway::Stop() {
  std::lock_guard guard(mutex_);
  stopping_ = true;
  for (OpenConnection& connection : waiting_) EndWait(connection);
}

// True with an arrival to refuse. The listener is armed again at once, so that the next
// connection can go to another thread meanwhile.
bool Doorway::TakeNewConnection(Arrival& arrival) {
  AcceptedConnection accepted;
  const Listener::Result result = listener_.Accept(accepted);
  if (result == Listener::Result::Closed) return false;
  // Out of descriptors, say: give running connections a moment to finish.
  if (result == Listener::Result::Failed)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  while (!ArmListener(EPOLL_CTL_MOD) && errno == ENOMEM) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (result != Listener::Result::Accepted) return false;
  auto connection = std::make_unique<OpenConnection>(accepted, places_);
  if (!connection->Admitted()) {
    arrival.What = Arrival::Kind::OverLimit;
    arrival.Connection = std::move(connection);
    return true;
  }
  WaitForFirstBytes(std::move(connection));
  return false;
}

// False only when the kernel had no memory for it.
bool Doorway::ArmListener(int operation) {
  epoll_event event = OneInputEvent(&listener_);
  return ::epoll_ctl(epoll_, operation, listener_.Handle(), &event) == 0;
}

// Listed before it is registered, so that whoever takes its event finds it listed; from
// then on the set owns it until a thread takes its event.
void Doorway::WaitForFirstBytes(std::unique_ptr<OpenConnection> connection) {
  {
    std::lock_guard guard(mutex_);
    connection->waitEnds_ = connection->AcceptedAt() + headerDeadline_;
    waiting_.push_back(*connection);
    if (stopping_) EndWait(*connection);
    if (!timerArmed_) ArmTimer();
  }
  epoll_event event = OneInputEvent(connection.get());
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, connection->Socket(), &event) == 0) {
    connection.release();
    return;
  }
  // No room for it in the set: it ends unanswered, as if it had been reset.
  std::lock_guard guard(mutex_);
  waiting_.erase(waiting_.iterator_to(*connection));
}

std::unique_ptr<OpenConnection> Doorway::TakeWaiting(OpenConnection* taken) {
  std::unique_ptr<OpenConnection> connection(taken);
  std::lock_guard guard(mutex_);
  waiting_.erase(waiting_.iterator_to(*connection));
  return connection;
}

// The timer went off: it was set for the first wait that had not ended then. Since every
// wait lasts as long, later connections never end their waits earlier, and the timer
// is set again only now, for the first wait that has not ended.
void Doorway::EndOverdueWaits() {
  std::uint64_t expirations = 0;
  [[maybe_unused]] const ssize_t read = ::read(timer_, &expirations, sizeof expirations);
  std::lock_guard guard(mutex_);
  const Clock::time_point now = Clock::now();
  for (OpenConnection& connection : waiting_) {
    if (connection.waitEnds_ > now) break;
    EndWait(connection);
  }
  timerArmed_ = false;
  ArmTimer();
}

// Its socket becomes readable, and the thread that takes it reads the end of the input
// (or what came just before).
void Doorway::EndWait(OpenConnection& connection) {
  if (connection.waitEnded_) return;
  connection.waitEnded_ = true;
  ::shutdown(connection.Socket(), SHUT_RD);
}

// Called with the lock held: sets the timer for the first wait that has not ended.
void Doorway::ArmTimer() {
  for (const OpenConnection& connection : waiting_) {
    if (connection.waitEnded_) continue;
    const itimerspec value = AtTime(connection.waitEnds_);
    timerArmed_ = ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &value, nullptr) == 0;
    return;
  }
}

bool Doorway::AllTaken() {
  std::lock_guard guard(mutex_);
  return stopping_ && waiting_.empty();
}

}  // namespace platform::http::detail
