#include "platform/report/template/Numbers.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/text/Text.h"

namespace platform::report {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Digits from at on; how many.
std::size_t SkipDigits(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at - start;
}

}  // namespace

std::optional<double> ReadNumber(std::string_view text) {
  text = text::TrimmedView(text);
  std::string number;  // the same number as from_chars reads it: "." and no "+"
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    if (text[at] == '-') number += '-';
    ++at;
  }
  const std::size_t mantissaStart = at;
  std::size_t digits = SkipDigits(text, at);
  number.append(text.substr(mantissaStart, at - mantissaStart));
  if (at < text.size() && (text[at] == ',' || text[at] == '.')) {
    number += '.';
    const std::size_t fractionStart = ++at;
    digits += SkipDigits(text, at);
    number.append(text.substr(fractionStart, at - fractionStart));
  }
  if (digits == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    number += 'e';
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) number += text[at++];
    const std::size_t exponentStart = at;
    if (SkipDigits(text, at) == 0) return std::nullopt;
    number.append(text.substr(exponentStart, at - exponentStart));
  }
  if (at != text.size()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace platform::report
