#include "requests/KestrixRequest.h"

#include "service/KestrixServer.h"

std::string TKestrixRequest::Param(const std::string& name) const {
  return TKestrixServer::GetParamValue(Request.Params, name);
}

void OpenQuietly(platform::db::DataSet& dataSet) {
  try {
    dataSet.Open();
  } catch (const std::exception&) {
  }
}

void AnswerSucceeded(TKestrixRequest& r) {
  r.Response.ContentType = "application/json";
  r.Response.ContentText = r.Callback + "({\"succeed\": true})";
}
