// Numbers as templates state them: FastReport writes them with the decimal separator of
// the designer's regional settings, so "18,89765" and "18.89765" are the same size.
#pragma once

#include <optional>
#include <string_view>

namespace platform::report {

// The whole text as a number: an optional sign, digits with at most one decimal comma or
// point, an optional exponent ("18,89765", "-0.5", "+3", "1,5E-5"), blanks around it
// allowed; nullopt for any other text (an empty one, "1.234,5", "12px", "inf") and for a
// number beyond the range of double.
std::optional<double> ReadNumber(std::string_view text);

}  // namespace platform::report
