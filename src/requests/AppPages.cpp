// "/app/" and "/mpl/": the small web applications a client keeps in its data folder.
// Files are sent as they are; a ".php" file is run by the PHP interpreter as a CGI/1.1
// child, and its CGI output becomes the answer.
#include <cstdio>
#include <memory>
#include <sstream>
#include <string_view>

#include "convert/VersionInfo.h"
#include "platform/files/Files.h"
#include "process/CommandLine.h"
#include "requests/AppPath.h"
#include "requests/KestrixRequest.h"
#include "service/KestrixServer.h"

extern char** environ;

using platform::files::ExtractFileExt;
using platform::files::FileExists;
using platform::files::ProgramFolder;
using platform::http::HttpResponseInfo;
using platform::text::StringList;
using platform::text::Trim;

namespace {

// The child's whole environment must fit into this many bytes, final NUL included.
constexpr std::size_t EnvironmentBlockSize = 4096;
// Scripts see every client at this address, whatever the connection's peer.
constexpr const char* RemoteAddress = "127.0.0.1";
constexpr const char* InterpreterPath = "/system/php/php-cgi";
constexpr const char* SiblingProgramPath = "/system/clients/tarvik.exe";

// The file's segments of the path joined with "/"; "notfound" for a shorter path.
std::string ScriptPathOf(const std::string& document) {
  const StringList segments = AppPathSegments(document);
  if (segments.Count() <= AppFileSegment) return "notfound";
  std::string path;
  for (std::size_t i = AppFileSegment; i < segments.Count(); ++i) {
    if (i > AppFileSegment) path += "/";
    path += segments.Items[i];
  }
  return path;
}

// A ".." step would leave the client's folder (a quoted segment may hold several steps);
// a double quote would end the script's argument early and hand the rest of the path to
// the interpreter as options; a NUL byte would cut "x.txt<NUL>.php" to a file that is
// no script.
bool IsUnsafePath(const std::string& scriptPath) {
  if (scriptPath.find_first_of(std::string("\"\0", 2)) != std::string::npos) return true;
  std::stringstream steps(scriptPath);
  std::string step;
  while (std::getline(steps, step, '/')) {
    if (step == "..") return true;
  }
  return false;
}

std::string FilePathOf(const TKestrixRequest& r, const std::string& scriptPath) {
  bool marketplace = r.Request.Document.compare(0, 5, "/mpl/") == 0;
  return r.DataDir + (marketplace ? "/Marketplace/" : "/app/") + scriptPath;
}

void AnswerFileNotFound(HttpResponseInfo& response) {
  response.SetResponseNo(404);
  response.ResponseText = "file not found";
  response.ContentText = "file not found";
}

// The request body for the child's standard input: the kept body stream, or else the
// form text as the bytes it arrived as (it holds one character per byte).
std::string StandardInputOf(const platform::http::HttpRequestInfo& request) {
  if (request.PostStream) return *request.PostStream;
  return platform::text::Utf8ToLatin1(request.FormParams);
}

// The child's environment: "name=value" entries each ended by a NUL, the block by one
// more, within EnvironmentBlockSize bytes. An entry that does not fit is left out.
class EnvironmentBlock {
 public:
  void Add(const std::string& entry) {
    // A bounded copy ends at the first NUL, as any C string copy would.
    std::string text = entry.substr(0, entry.find('\0'));
    if (bytes_.size() + text.size() + 2 > EnvironmentBlockSize) {
      std::fputs("String copy failed\n", stdout);
      std::fflush(stdout);
      return;
    }
    bytes_ += text;
    bytes_ += '\0';
  }
  // The finished block, ended by its extra NUL.
  const char* Data() {
    finished_ = bytes_ + '\0';
    return finished_.data();
  }

 private:
  std::string bytes_;
  std::string finished_;
};

// The file version of the client program next to the service, "0" without that program.
std::string ZelmVersion() {
  const std::string sibling = ProgramFolder() + SiblingProgramPath;
  if (!FileExists(sibling)) return "0";
  return VerInfo(sibling).GetValue(2);
}

// A "Proxy" header would become HTTP_PROXY, which HTTP libraries of the script take for
// their proxy setting: a request could send the script's own outgoing calls elsewhere.
void AddRequestHeaders(EnvironmentBlock& environment, const StringList& rawHeaders) {
  for (const std::string& line : rawHeaders.Items) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = platform::text::UpperCase(line.substr(0, colon));
    if (Trim(name) == "PROXY") continue;
    environment.Add("HTTP_" + name + "=" + Trim(line.substr(colon + 1)));
  }
}

void AddOwnEnvironment(EnvironmentBlock& environment) {
  for (char** entry = environ; *entry; ++entry) environment.Add(*entry);
}

// The child's environment in its fixed order; the service's own entries come last but one.
EnvironmentBlock CgiEnvironment(const TKestrixRequest& r, const std::string& scriptFile,
                                std::size_t inputLength, std::uint32_t serverPort) {
  EnvironmentBlock environment;
  environment.Add("REDIRECT_STATUS=true");
  environment.Add("SCRIPT_FILENAME=" + scriptFile);
  environment.Add("REQUEST_METHOD=" + r.Method);
  environment.Add(std::string("REMOTE_ADDR=") + RemoteAddress);
  environment.Add("REMOTE_PORT=" + std::to_string(r.Context.LocalPort));
  environment.Add("SCRIPT_NAME=" + r.Request.Document);
  environment.Add("SERVER_PROTOCOL=HTTP/1.1");
  environment.Add("REMOTE_HOST=LOCALHOST");
  environment.Add("GATEWAY_INTERFACE=CGI/1.1");
  environment.Add("CONTENT_LENGTH=" + std::to_string(inputLength));
  environment.Add("CONTENT_TYPE=" + platform::http::WithoutCharset(r.Request.ContentType));
  AddRequestHeaders(environment, r.Request.RawHeaders);
  environment.Add("QUERY_STRING=" + r.Request.QueryParams);
  environment.Add("ZELM_USERNAME=" + r.UserName);
  environment.Add("ZELM_KEY=" + r.UserPassword);
  environment.Add("ZELM_PORT=" + std::to_string(serverPort));
  environment.Add("ZELM_DATABASE=" + r.ClientName);
  AddOwnEnvironment(environment);
  environment.Add("ZELM_VERSION=" + ZelmVersion());
  return environment;
}

// The script's output split at its first line that is empty after Trim: the lines before
// it, each read as the runner reads output (OutputText), and where the bytes after it
// begin. Only the lines up to the blank one are read as text.
struct CgiOutput {
  std::vector<std::string> HeaderLines;
  bool HasBlankLine = false;
  std::size_t BodyStart = 0;
};

CgiOutput SplitAtBlankLine(std::string_view bytes) {
  CgiOutput output;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t lineEnd = bytes.find('\n', at);
    const std::size_t next = lineEnd == std::string_view::npos ? bytes.size() : lineEnd + 1;
    std::string line = zelmcl::OutputText(bytes.substr(at, next - at));
    at = next;
    // A last line of nothing but CR bytes is none.
    if (line.empty()) break;
    line.resize(line.size() - 2);  // its CR LF
    if (Trim(line).empty()) {
      output.HasBlankLine = true;
      output.BodyStart = at;
      return output;
    }
    output.HeaderLines.push_back(std::move(line));
  }
  return output;
}

// A status number as a script writes it; 200 when it is none or no HTTP status (a status
// line with "99999" would leave the client without a readable answer).
int StatusNumber(const std::string& text) {
  const int number = platform::text::StrToIntDef(text, 200);
  return number >= 100 && number <= 599 ? number : 200;
}

// "404 Not Found" sets status and text; "302" alone takes the standard text.
void ApplyStatus(HttpResponseInfo& response, const std::string& value) {
  std::size_t blank = value.find(' ');
  if (blank == std::string::npos) {
    response.SetResponseNo(StatusNumber(value));
    return;
  }
  response.SetResponseNo(StatusNumber(value.substr(0, blank)));
  response.ResponseText = Trim(value.substr(blank + 1));
}

// A header line "name: value"; nothing when either is empty.
void AddValue(StringList& headers, const std::string& name, const std::string& value) {
  if (name.empty() || value.empty()) return;
  headers.Add(name + ": " + value);
}

void ApplyHeaderLines(HttpResponseInfo& response, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = Trim(line.substr(0, colon));
    std::string value = Trim(line.substr(colon + 1));
    std::string lowerName = platform::text::LowerCase(name);
    if (lowerName == "content-type") {
      response.ContentType = value;
      continue;
    }
    if (lowerName == "status") ApplyStatus(response, value);
    AddValue(response.CustomHeaders, name, value);
  }
}

// Text types take the line and charset rules; anything else (images, archives, PDF) a
// script writes is passed on byte for byte.
bool IsTextType(const std::string& contentType) {
  std::string type = platform::text::LowerCase(Trim(contentType.substr(0, contentType.find(';'))));
  if (type.empty() || type.rfind("text/", 0) == 0) return true;
  for (const char* suffix :
       {"/json", "+json", "/xml", "+xml", "/javascript", "/x-javascript", "/ecmascript"}) {
    std::string_view ending(suffix);
    if (type.size() >= ending.size() &&
        type.compare(type.size() - ending.size(), ending.size(), ending) == 0) {
      return true;
    }
  }
  return false;
}

// A text the script wrote in a charset it names, read in that charset and laid out by the
// runner's line rules (CR dropped, a NUL ends a line's text, CR LF after every line), so
// that the answer, encoded in the same charset, carries the script's bytes.
std::string TextInCharset(std::string_view bytes, const std::string& charset) {
  std::string body;
  std::istringstream lines(platform::text::BytesToText(bytes, charset));
  for (std::string line; std::getline(lines, line);) {
    std::erase(line, '\r');
    body += line.substr(0, line.find('\0')) + "\r\n";
  }
  return body;
}

bool NamesOtherCharsetThanUtf8(const std::string& contentType) {
  const std::string charset = platform::http::CharsetOf(contentType);
  return !charset.empty() && !platform::text::SameText(charset, "UTF-8") &&
         !platform::text::SameText(charset, "UTF8");
}

// The body: the output's bytes after the blank line, as text of the script's charset or
// the runner's, or unchanged for any other type.
void SetBody(HttpResponseInfo& response, std::string_view body) {
  if (!IsTextType(response.ContentType)) {
    response.ContentStream = std::make_unique<std::istringstream>(std::string(body));
    return;
  }
  if (NamesOtherCharsetThanUtf8(response.ContentType)) {
    response.ContentText = TextInCharset(body, platform::http::CharsetOf(response.ContentType));
    return;
  }
  response.ContentText = zelmcl::OutputText(body);
}

void AnswerNoHeader(HttpResponseInfo& response, const std::string& commandLine,
                    const std::vector<std::string>& lines) {
  response.SetResponseNo(500);
  response.ResponseText = "No Header Information found: " + commandLine;
  std::string body = commandLine + "\r\n";
  for (const std::string& line : lines) body += line + "\r\n";
  response.ContentText = body;
}

}  // namespace

void TKestrixServer::ServeAppRequest(TKestrixRequest& r) {
  const std::string scriptPath = ScriptPathOf(r.Request.Document);
  if (IsUnsafePath(scriptPath)) return AnswerFileNotFound(r.Response);
  if (ExtractFileExt(scriptPath) == ".php") return RunCgiScript(r);

  const std::string filePath = FilePathOf(r, scriptPath);
  if (!FileExists(filePath)) return AnswerFileNotFound(r.Response);
  r.Response.SmartServeFile(r.Context, r.Request, filePath);
}

void TKestrixServer::RunCgiScript(TKestrixRequest& r) {
  const std::string interpreter = ProgramFolder() + InterpreterPath;
  if (!FileExists(interpreter)) {
    r.Response.SetResponseNo(500);
    r.Response.ResponseText = "PHP not found: " + interpreter;
    r.Response.ContentText = r.Response.ResponseText;
    return;
  }
  const std::string scriptFile = FilePathOf(r, ScriptPathOf(r.Request.Document));
  const std::string commandLine = "\"" + interpreter + "\" \"" + scriptFile + "\"";
  const std::string input = StandardInputOf(r.Request);

  EnvironmentBlock environment = CgiEnvironment(r, scriptFile, input.size(), GetServerPort());

  zelmcl::TZelmCommandLine run(commandLine, input.data(), static_cast<std::int32_t>(input.size()),
                               environment.Data());
  run.Run();
  const std::string_view bytes = run.OutputBytes();
  const CgiOutput output = SplitAtBlankLine(bytes);
  if (!output.HasBlankLine) return AnswerNoHeader(r.Response, commandLine, output.HeaderLines);
  ApplyHeaderLines(r.Response, output.HeaderLines);
  SetBody(r.Response, bytes.substr(output.BodyStart));
}
