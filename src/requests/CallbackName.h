// Callback names of script answers.
#pragma once

#include <string>

// Only what a script function reference needs (letters, digits, "_", "$", ".", "[" and
// "]"), so that no page can inject script into an answer through the name. May be empty.
std::string CleanCallbackName(const std::string& name);

// "name(payload)". The payload may be the whole export of a large result, so it is
// wrapped where it lies instead of being copied into a second string.
std::string InCallback(const std::string& callback, std::string payload);
