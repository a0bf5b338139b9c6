// Callback names of script answers.
#pragma once

#include <cstddef>
#include <string>

#include "platform/text/Text.h"

// Only what a script function reference needs (letters, digits, "_", "$", ".", "[" and
// "]"), so that no page can inject script into an answer through the name. May be empty.
std::string CleanCallbackName(const std::string& name);

// "name(payload)". The payload may be the whole export of a large result, so it is
// wrapped where it lies: with RoomForCallback bytes of room in front of it, neither the
// name nor the parenthesis moves it.
platform::text::TextWithRoom InCallback(const std::string& callback,
                                        platform::text::TextWithRoom payload);
std::size_t RoomForCallback(const std::string& callback);
