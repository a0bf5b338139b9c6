#include "platform/http/Pacing.h"

#include <cstdlib>

#include "platform/text/Text.h"

namespace platform::http::detail {

namespace {

// Unset, zero, negative or not a number: the default.
std::chrono::seconds SecondsFromEnvironment(const char* name, std::chrono::seconds fallback) {
  const char* setting = std::getenv(name);
  if (!setting) return fallback;
  const int seconds = text::StrToIntDef(setting, 0);
  return seconds > 0 ? std::chrono::seconds(seconds) : fallback;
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
