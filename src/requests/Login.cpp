#include "requests/AppPath.h"
#include "requests/KestrixRequest.h"
#include "service/KestrixServer.h"

using platform::db::QuotedSQLStr;
using platform::text::StringList;
using platform::text::Trim;

namespace {

constexpr const char* Realm = "Login";
constexpr const char* Opaque = "zelmware";
constexpr const char* EmployeeColumns =
    "SELECT RecId, Nummer, Anmeldename, Passwort FROM Mitarbeiter";

// An app path's user and password take the place of the parameters "u" and "p".
void TakeCredentialsFromAppPath(const std::string& document, std::string& u, std::string& p) {
  const StringList segments = AppPathSegments(document);
  if (segments.Count() > AppPasswordSegment) {
    u = segments.Items[AppUserSegment];
    p = segments.Items[AppPasswordSegment];
  }
}

void LogIn(TKestrixRequest& r, const std::string& userName) {
  r.UserRecId = r.Query.FieldByName("RecId").AsInteger();
  r.UserName = userName;
  r.UserPassword = r.Query.FieldByName("Passwort").AsString();
}

// Name and password, both compared without regard to case; the login switch of the
// employee is not consulted here.
bool LogInByNameAndPassword(TKestrixRequest& r, const std::string& u, const std::string& p) {
  if (Trim(u).empty() || Trim(p).empty()) return false;
  platform::db::OpenSQL(r.Query, std::string(EmployeeColumns) +
                                     " WHERE UPPER(Anmeldename) = UPPER(" + QuotedSQLStr(u) +
                                     ") AND UPPER(Passwort) = UPPER(" + QuotedSQLStr(p) + ")");
  if (r.Query.IsEmpty()) return false;
  LogIn(r, r.Query.FieldByName("Anmeldename").AsString());
  return true;
}

// The last parameter item that begins "x-nonce=" (exact case) carries Digest parameters.
std::string DigestTextFromParams(const StringList& params) {
  std::string text;
  for (const auto& item : params.Items) {
    if (item.compare(0, 8, "x-nonce=") == 0) text = item.substr(8);
  }
  return text;
}

bool LogInByDigest(TKestrixRequest& r) {
  auto* digest = dynamic_cast<TZelmDigestResult*>(r.Context.Data.get());
  if (!digest) return false;
  // The parsed parameters serve this one check, whatever its outcome.
  std::unique_ptr<platform::http::ContextData> owned = std::move(r.Context.Data);

  digest->Method = r.Request.Command;
  platform::db::OpenSQL(r.Query, std::string(EmployeeColumns) +
                                     " WHERE Anmeldung = true AND Anmeldename = " +
                                     QuotedSQLStr(digest->UserName) + " AND Passwort <> ''");
  if (r.Query.IsEmpty()) return false;
  digest->Password = r.Query.FieldByName("Passwort").AsString();
  if (!digest->IsValid()) return false;
  LogIn(r, digest->UserName);
  return true;
}

bool AsksForNonce(const StringList& params) {
  for (const auto& item : params.Items) {
    if (platform::text::SameText(item, "x-noncerequest")) return true;
  }
  return false;
}

}  // namespace

bool TKestrixServer::AuthenticateRequest(TKestrixRequest& r) {
  std::string u = GetParamValue(r.Request.Params, "u");
  std::string p = GetParamValue(r.Request.Params, "p");
  TakeCredentialsFromAppPath(r.Request.Document, u, p);
  if (LogInByNameAndPassword(r, u, p)) return true;

  std::string digestText = DigestTextFromParams(r.Request.Params);
  if (!digestText.empty()) ParseDigestAuthorization(r.Context, digestText);
  if (LogInByDigest(r)) return true;

  // The nonce comes from the main thread, which may keep many requests waiting: they
  // wait without a database connection.
  r.ReleaseDatabase();
  AnswerChallenge(r, NewNonce());
  return false;
}

// A page asks for the challenge's values as a script answer; every other client gets
// the 401 challenge.
void TKestrixServer::AnswerChallenge(TKestrixRequest& r, const std::string& nonce) {
  if (AsksForNonce(r.Request.Params)) {
    r.Response.ContentType = "text/javascript";
    // The path is quoted as a JSON string, so that no path can break out of the object.
    std::string uri = platform::text::JsonQuote(r.Request.Document);
    r.Response.ContentText = r.Callback + "({\"realm\": \"" + Realm + "\", \"nonce\": \"" + nonce +
                             "\", \"opaque\": \"" + Opaque + "\", \"uri\": " + uri + "})";
    return;
  }
  r.Response.SetResponseNo(401);
  r.Response.CustomHeaders.Add(std::string("WWW-Authenticate: Digest realm=\"") + Realm +
                               "\", nonce=\"" + nonce + "\", opaque=\"" + Opaque + "\"");
}
