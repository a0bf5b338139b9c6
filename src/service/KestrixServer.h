// The service module: the one object that hosts the HTTP server, the nonce store and
// the request services. Its methods are defined across the source folders, one file per
// concern: service/ (lifecycle), auth/ (Digest), convert/ (value helpers), requests/
// (server events and the dispatcher).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/DigestAuth.h"
#include "platform/db/Db.h"
#include "platform/http/Http.h"
#include "platform/mime/Mime.h"
#include "platform/registry/Registry.h"
#include "platform/scheduler/Scheduler.h"
#include "platform/service/Service.h"
#include "platform/text/Text.h"
#include "platform/threads/Threads.h"
#include "requests/ConnectionCap.h"

struct TKestrixRequest;
class TSchedulerDatabase;

// The name ending of the folder in TempDir in which one recycling builds its entry.
inline constexpr std::string_view kRecycleWorkFolderSuffix = ".recycle";
// The clients' connection keys, one subkey per client name.
inline constexpr const char* MailerClientsKey = "Software\\Zelmware\\MORXMailer\\clients\\";

class TKestrixServer : public platform::service::Service {
 public:
  TKestrixServer();
  ~TKestrixServer() override;

  // ---- lifecycle (service/ServiceModule.cpp) ----
  void ServiceStart(bool& Started);
  // Removes, and names in the event log, the temporary files and work folders that a
  // process of the service left when it died: in TempDir, beside the registry file, in
  // the clients' inboxes and recycle bins (service/Leftovers.cpp).
  void RemoveLeftovers();
  void ServiceStop(bool& Stopped);
  void dnsTimerTimer();
  std::uint32_t GetServerPort();
  void FetchServerPort();
  // The folder of the fixed output file "export.pdf": the state folder while the service
  // runs under its unit, else the program's folder.
  static std::string FixedOutputFolder();
  // The session and database settings of a client's connection key (open in key); the
  // session then connects.
  static void ConnectClient(platform::registry::Registry& key, platform::db::Session& session,
                            platform::db::Database& database);

  // ---- request value helpers (convert/RequestValues.cpp); they use no member ----
  static std::string GetParamValue(const platform::text::StringList& list, const std::string& name);
  static std::string QuoteValue(const std::string& value, const std::string& quote,
                                const std::string& escape);
  static void SplitQuoted(platform::text::StringList& list, const std::string& text,
                          const std::string& delimiter, char quote, char escape);
  static std::string URLDecode(const std::string& text);
  static void ParseFormParams(platform::http::HttpRequestInfo& request,
                              platform::text::StringList& result);
  static std::string UnquoteJSONString(const std::string& text);
  static double StrToFloatDot(const std::string& text);
  static platform::text::TDateTime InternetStrToDateTime(const std::string& text);
  static std::string FileToBase64(const std::string& path);

  // ---- UTC date text (convert/UtcDateText.cpp) ----
  // A local date-time as "yyyy-mm-ddThh:nn:ss+00:00", by the system's zone rules.
  static std::string DateTimeToUTCString(platform::text::TDateTime value);
  // The same text in a buffer of its own, for writers of many dates.
  static platform::text::ShortText DateTimeToUTCText(platform::text::TDateTime value);

  // ---- dataset export (records/DataSetExport.cpp) ----
  // The dataset from its current row on as the JSON export; see the file for the rules.
  std::string DataSetToJSON(const std::string& tableName, platform::db::DataSet& dataSet,
                            const std::string& subTables, const std::string& fieldFilter);
  // The same export with room for roomInFront more bytes kept in front of it (a callback's
  // name), so that a large answer is completed without moving.
  platform::text::TextWithRoom DataSetToJSONText(const std::string& tableName,
                                                 platform::db::DataSet& dataSet,
                                                 const std::string& subTables,
                                                 const std::string& fieldFilter,
                                                 std::size_t roomInFront);
  // Whether the query's database holds the table; leaves the query open on its statement.
  static bool TableExists(platform::db::Query& query, const std::string& tableName);

  // ---- record recycling (records/RecordRecycling.cpp) ----
  // Moves the record that keyValue names, with the rows of its child tables, into the
  // employee's recycle bin below dataDir, and writes its deletion row; see the file.
  void RecycleRecord(const std::string& dataDir, int userRecId, platform::db::Query& query,
                     const std::string& tableName, const std::string& keyValue,
                     const std::string& descriptionField);

  // ---- upload decoding (convert/UploadDecoding.cpp over platform/mime) ----
  // The first file that the request's multipart body names: its name (empty when the
  // body names none) and, in content, its bytes inside the request's body. Raises when
  // the request has no body stream.
  static std::string ExtractUploadedFile(const platform::http::HttpRequestInfo& request,
                                         std::string_view& content,
                                         platform::mime::MessageDecoderMIME& decoder);

  // ---- HTML to RTF (convert/HtmlToRtf.cpp over platform/rtf) ----
  static std::string HTMLToRTF(const std::string& html);

  // ---- Digest (auth/DigestParser.cpp, auth/NonceStore.cpp) ----
  static void ParseDigestAuthorization(platform::http::HttpContext& context,
                                       const std::string& text);
  std::string NewNonce();
  void CreateNonce();

  // ---- HTTP server events (requests/ServerEvents.cpp) ----
  void IdHTTPServer1CommandGet(platform::http::HttpContext& context,
                               platform::http::HttpRequestInfo& request,
                               platform::http::HttpResponseInfo& response);
  void IdHTTPServer1CommandOther(platform::http::HttpContext& context,
                                 platform::http::HttpRequestInfo& request,
                                 platform::http::HttpResponseInfo& response);
  bool IdHTTPServer1ParseAuthentication(platform::http::HttpContext& context,
                                        const std::string& authType, const std::string& authData);
  void IdHTTPServer1CreatePostStream(platform::http::HttpContext& context,
                                     const std::string& headers,
                                     std::optional<std::string>& postStream);

  // ---- the dispatcher (requests/RequestFront.cpp) ----
  void HandleRequest(platform::http::HttpContext& context, platform::http::HttpRequestInfo& request,
                     const std::string& method, platform::http::HttpResponseInfo& response);
  // Connects the request to its client's database; false when the client has no key.
  bool OpenClientDatabase(TKestrixRequest& r);
  // Takes a place under the client's connection cap and connects; false, with the 503
  // answered, when no place came free in time.
  bool ConnectClientDatabase(TKestrixRequest& r);
  // Logs the request in (requests/Login.cpp); false after writing the challenge.
  bool AuthenticateRequest(TKestrixRequest& r);
  // The first route whose path matches runs (requests/RouteChain.cpp).
  void RunRouteChain(TKestrixRequest& r);

  // ---- REST interface (requests/RestInterface.cpp) ----
  // "/rest/list/...", "/rest/record/...": tables and records of the client's database.
  void HandleRestRequest(TKestrixRequest& r);

  // ---- SQL and table query routes (requests/SqlRoutes.cpp) ----
  void RunJsonQuery(TKestrixRequest& r);          // "/jsonsql"
  void HandleTableQuery(TKestrixRequest& r);      // "/jtable"
  void ExportDelimitedQuery(TKestrixRequest& r);  // "/getsql"
  void ListTableNames(TKestrixRequest& r);        // "/gettablenames"
  void ListFieldNames(TKestrixRequest& r);        // "/getfieldnames"
  void ExecuteStatement(TKestrixRequest& r);      // "/execsql"
  void ExecuteStatementJson(TKestrixRequest& r);  // "/jsonexecsql"
  void SendBlob(TKestrixRequest& r);              // "/requestblob"

  // ---- record change route (requests/RecordChange.cpp) ----
  void ChangeRecord(TKestrixRequest& r);  // "/changerecord"

  // ---- recycle and read-mark routes (requests/RecycleRoutes.cpp) ----
  void RecycleMessages(TKestrixRequest& r);  // "/recyclemessage"
  void RecycleRecords(TKestrixRequest& r);   // "/recyclerecord"
  void SetMessagesRead(TKestrixRequest& r);  // "/changemessage"

  // ---- document upload and phone registration (requests/DocumentRoutes.cpp) ----
  void StoreDocument(TKestrixRequest& r);  // "/senddocument"
  void RegisterPhone(TKestrixRequest& r);  // "/smartlogin"

  // ---- message routes (requests/MessageRoutes.cpp) ----
  void GetAttachmentContent(TKestrixRequest& r);  // "/messagecid"
  void SendInternalMessage(TKestrixRequest& r);   // "/messagesend"

  // ---- PDF export (requests/PdfExport.cpp) ----
  // "/getprocesspdf" and "/getprocessbase64": a report template of "pubDocs" as PDF.
  void ExportDocumentPdf(TKestrixRequest& r);

  // ---- appointment list (requests/AppointmentList.cpp) ----
  void ListAppointments(TKestrixRequest& r);  // "/appointments"

  // ---- app pages and the CGI bridge (requests/AppPages.cpp) ----
  // "/app/" and "/mpl/": a file below the client's app or Marketplace folder, or a script.
  void ServeAppRequest(TKestrixRequest& r);
  // Runs the addressed ".php" file with the PHP interpreter as a CGI child.
  void RunCgiScript(TKestrixRequest& r);

  // ---- state ----
  std::string TempDir;
  std::string LastNonce;
  TZelmNonceStore NonceList;
  std::uint32_t ServerPort = 0;
  // Held by the routes that change records or read the scheduler, for as long as they
  // run; a route's statement may take long.
  std::mutex Lock;
  // Guards NonceList and LastNonce alone, so that a Digest challenge or check, short as
  // they are, never waits for a route that holds Lock.
  std::mutex NonceLock;
  // One export at a time: the two output files are shared by every request.
  std::mutex ExportLock;
  // The database connections that requests hold, capped per client.
  ClientConnectionCaps DatabaseConnections;

  // ---- components ----
  platform::http::HttpServer IdHTTPServer1;
  platform::threads::Timer dnsTimer;
  // The appointment list binds it to its request's query while it holds Lock.
  platform::scheduler::SchedulerStorage cxSchedulerUserStorage;
  // The per-client reminder modules, in the order created; they live on the service thread.
  std::vector<std::unique_ptr<TSchedulerDatabase>> SchedulerDatabases;

 private:
  void StartReminderModules(const std::vector<std::string>& clients);
  void ConnectReminderModule(TSchedulerDatabase& module, platform::registry::Registry& key,
                             const std::string& clientName);
  static void AddCrossOriginLines(platform::http::HttpResponseInfo& response);
  static void AnswerClientList(TKestrixRequest& r);
  static void AnswerChallenge(TKestrixRequest& r, const std::string& nonce);
};

// The one service module of the process; set by the entry.
extern TKestrixServer* KestrixServer;
