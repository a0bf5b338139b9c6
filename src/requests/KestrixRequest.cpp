#include "requests/KestrixRequest.h"

#include "service/KestrixServer.h"

std::string TKestrixRequest::Param(const std::string& name) const {
  return TKestrixServer::GetParamValue(Request.Params, name);
}

void TKestrixRequest::ReleaseDatabase() {
  Query.Close();
  Session.SetActive(false);
  DatabaseTicket.reset();
}

void OpenQuietly(platform::db::DataSet& dataSet) {
  try {
    dataSet.Open();
  } catch (const std::exception&) {
  }
}

platform::text::TextWithRoom ExportQuietly(TKestrixServer& server, const std::string& tableName,
                                           platform::db::DataSet& dataSet,
                                           const std::string& subTables,
                                           const std::string& fieldFilter,
                                           std::size_t roomInFront) {
  try {
    return server.DataSetToJSONText(tableName, dataSet, subTables, fieldFilter, roomInFront);
  } catch (const platform::db::DbError&) {
    if (dataSet.Active()) throw;
  }
  return server.DataSetToJSONText(tableName, dataSet, subTables, fieldFilter, roomInFront);
}

void SetContentText(platform::http::HttpResponseInfo& response, platform::text::TextWithRoom text) {
  response.ContentText = std::move(text.Buffer);
  response.ContentTextStart = text.Start;
}

void AnswerSucceeded(TKestrixRequest& r) {
  r.Response.ContentType = "application/json";
  r.Response.ContentText = r.Callback + "({\"succeed\": true})";
}
