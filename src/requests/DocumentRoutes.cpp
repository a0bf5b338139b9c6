// Document upload and phone registration: an uploaded file lands in the employee's inbox
// folder below the client's data folder; a phone's push address goes into its registry key.
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "convert/DecoderModule.h"
#include "platform/files/Files.h"
#include "platform/registry/Registry.h"
#include "requests/KestrixRequest.h"
#include "service/KestrixServer.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPhonesKey = "Software\\Zelmware\\Smartphones\\";
constexpr const char* kPhoneAnswerType = "application/json; charset=UTF-8";
// Push addresses of the push services are a few hundred characters; a value beyond this
// is no address, and every client's next request would wait while the registry file,
// grown by it, is rewritten and read again.
constexpr std::size_t kMaxPushValueBytes = 4096;

fs::path InboxFolder(const TKestrixRequest& r) {
  return fs::path(r.DataDir) / "incoming" / "documents" / std::to_string(r.UserRecId);
}

bool HasControlCharacter(const std::string& name) {
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The name must name a file inside the inbox folder: without one the document would be
// written to the folder itself, "." or ".." would leave it, and a control character
// (a NUL from an encoded word) would cut it short.
void CheckDocumentName(const std::string& name) {
  if (name.empty()) throw std::runtime_error("Der Upload enthält keine Datei");
  if (name == "." || name == ".." || HasControlCharacter(name)) {
    throw std::runtime_error("Ungültiger Dateiname \"" + name + "\"");
  }
}

// The open phone key names the request's client (as client names compare: without
// regard to case) and the logged-in employee, as the reminder push reads them.
bool IsPhoneOf(const platform::registry::Registry& phone, const TKestrixRequest& r) {
  if (!platform::text::SameText(phone.ReadString("Mandant"), r.ClientName)) return false;
  try {
    return phone.ReadInteger("UserId") == r.UserRecId;
  } catch (const platform::registry::RegistryError&) {
    return false;  // no employee, or none as a number
  }
}

}  // namespace

void TKestrixServer::StoreDocument(TKestrixRequest& r) {
  TDecoderModule module;
  std::string_view content;
  const std::string name = ExtractUploadedFile(r.Request, content, module.decoder);
  CheckDocumentName(name);
  const fs::path folder = InboxFolder(r);
  platform::files::CreateFolders(folder);
  // A link of the document's name is replaced itself; its target lies outside the inbox.
  if (fs::is_symlink(folder / name)) fs::remove(folder / name);
  // Under a passing name first, so that a failed upload leaves no half document.
  platform::files::ReplaceFile((folder / name).string(), content,
                               platform::files::Durability::Cached,
                               platform::files::Readers::Group);
  AnswerSucceeded(r);
}

void TKestrixServer::RegisterPhone(TKestrixRequest& r) {
  const std::string push = r.Param("push");
  const std::string kind = r.Param("pushkind");
  const std::string code = r.Param("smartcode");
  if (!push.empty() && push.size() <= kMaxPushValueBytes && kind.size() <= kMaxPushValueBytes) {
    platform::registry::Registry registry(platform::registry::Access::All);
    // The key must exist already: phones are registered by the ERP, not here. A phone of
    // another employee or client counts as no key at all.
    if (registry.OpenKey(kPhonesKey + code, false) && IsPhoneOf(registry, r)) {
      registry.WriteString("PushId", push);
      registry.WriteString("PushKind", kind);
    }
  }
  r.Response.ContentType = kPhoneAnswerType;
  r.Response.ContentText = r.Callback + "({succeed: true})";
}
