// The address of an app page: "/app/" (or "/mpl/") + client + "/" + user + "/" +
// password + "/" + the file's path below the folder. The dispatcher takes the client from
// it, the login the user and password, the app route the file's path.
#pragma once

#include <cstddef>
#include <string>

#include "platform/text/Text.h"

// Segment 0 is empty (before the leading "/"), 1 "app" or "mpl", 2 the client, 3 the user,
// 4 the password, 5 and further the file's path.
constexpr std::size_t AppClientSegment = 2;
constexpr std::size_t AppUserSegment = 3;
constexpr std::size_t AppPasswordSegment = 4;
constexpr std::size_t AppFileSegment = 5;

// Whether the path's first five characters are "/app/" or "/mpl/".
bool IsAppPath(const std::string& document);
// The path split at "/" (an apostrophe quotes, a backslash escapes); no segments for a
// path that is no app path.
platform::text::StringList AppPathSegments(const std::string& document);
