#include "requests/CallbackName.h"

namespace {

bool BelongsToFunctionReference(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '.' || c == '[' || c == ']';
}

}  // namespace

std::string CleanCallbackName(const std::string& name) {
  std::string result;
  for (unsigned char c : name) {
    if (BelongsToFunctionReference(c)) result += static_cast<char>(c);
  }
  return result;
}

platform::text::TextWithRoom InCallback(const std::string& callback,
                                        platform::text::TextWithRoom payload) {
  payload.Prepend("(");
  payload.Prepend(callback);
  payload.Buffer += ')';
  return payload;
}

std::size_t RoomForCallback(const std::string& callback) {
  return callback.size() + 1;
}
