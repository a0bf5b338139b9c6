#include "platform/http/Pacing.h"

#include "platform/text/Text.h"

namespace platform::http::detail {

namespace {

std::chrono::seconds SecondsFromEnvironment(const char* name, std::chrono::seconds fallback) {
  return std::chrono::seconds(
      text::PositiveIntFromEnvironment(name, static_cast<int>(fallback.count())));
}

}  // namespace

Pacing Pacing::FromEnvironment() {
  Pacing pacing;
  pacing.HeaderDeadline = SecondsFromEnvironment("KESTRIX_HEADER_SECONDS", Limits::HeaderDeadline);
  pacing.BodyRateWindow =
      SecondsFromEnvironment("KESTRIX_BODY_WINDOW_SECONDS", Limits::BodyRateWindow);
  return pacing;
}

}  // namespace platform::http::detail
