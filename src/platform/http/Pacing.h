// Inside the HTTP layer: how fast a request must arrive. Its header must be complete a
// fixed time after the connection was accepted, however its bytes trickle in; its body,
// after a first window, must bring a minimum rate's bytes in every window. The figures
// are those of Limits, unless KESTRIX_HEADER_SECONDS or KESTRIX_BODY_WINDOW_SECONDS (a
// positive number of seconds) set others, so that tests need not wait that long.
#pragma once

#include <chrono>

#include "platform/http/Http.h"

namespace platform::http::detail {

struct Pacing {
  std::chrono::seconds HeaderDeadline = Limits::HeaderDeadline;
  std::chrono::seconds BodyRateWindow = Limits::BodyRateWindow;

  static Pacing FromEnvironment();
};

}  // namespace platform::http::detail
