#include "requests/AppPath.h"

#include "service/KestrixServer.h"

bool IsAppPath(const std::string& document) {
  return document.compare(0, 5, "/app/") == 0 || document.compare(0, 5, "/mpl/") == 0;
}

platform::text::StringList AppPathSegments(const std::string& document) {
  platform::text::StringList segments;
  if (IsAppPath(document)) TKestrixServer::SplitQuoted(segments, document, "/", '\'', '\\');
  return segments;
}
