#include <gtest/gtest.h>

#include "requests/CallbackName.h"

TEST(CallbackName, KeepsFunctionReferencesAndDropsEverythingElse) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"callback", "callback"},
      {"jQuery3410_1702389", "jQuery3410_1702389"},
      {"app.handlers[2]", "app.handlers[2]"},
      {"$jsonp", "$jsonp"},
      {"alert(1);//", "alert1"},
      {"x</script><script>evil()", "xscriptscriptevil"},
      {"();", ""},
      {"f\xC3\xA4", "f"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanCallbackName(c.name), c.expected) << c.name;
}
