// Names each instance of a parameterised test after its case, for the case types that
// carry a Name of ASCII letters, digits and underscores (GoogleTest accepts nothing else).
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

// The name generator for INSTANTIATE_TEST_SUITE_P: `testing_support::CaseName()`. An
// object rather than a function template, so that it can be passed without naming the
// case type.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.Name;
  }
};

}  // namespace testing_support
