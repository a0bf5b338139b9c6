// What the report tests share: a .fr3 template written from its parts, and a PDF read back
// through poppler's tools (document information, text, pixels).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/report/Report.h"
#include "support/Programs.h"
#include "support/TestFiles.h"

namespace report_test {

// A template of one report page; page attributes in mm, bands and data page as XML.
inline std::string Fr3(const std::string& pageAttributes, const std::string& bands,
                       const std::string& dataPage = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9\">\n" +
         (dataPage.empty() ? std::string()
                           : "<TfrxDataPage Name=\"Data\">" + dataPage + "</TfrxDataPage>\n") +
         "<TfrxReportPage Name=\"Page1\" " + pageAttributes + ">\n" + bands +
         "</TfrxReportPage>\n</TfrxReport>\n";
}

inline std::string Pdfinfo(const std::filesystem::path& pdf) {
  return testing_support::RunAndCapture("pdfinfo " + testing_support::ShellQuoted(pdf.string()));
}

inline std::string PdfText(const std::filesystem::path& pdf) {
  return testing_support::RunAndCapture("pdftotext -layout " +
                                        testing_support::ShellQuoted(pdf.string()) + " -");
}

// The template written to a file, loaded, and exported; the PDF's path.
inline std::filesystem::path ExportTemplate(platform::report::Report& report,
                                            const std::filesystem::path& folder,
                                            const std::string& fr3,
                                            const platform::report::PdfSettings& settings = {}) {
  testing_support::WriteBytes(folder / "report.fr3", fr3);
  EXPECT_TRUE(report.LoadFromFile((folder / "report.fr3").string()));
  report.PrepareReport();
  const std::filesystem::path pdf = folder / "report.pdf";
  EXPECT_TRUE(report.ExportToPdf(pdf.string(), settings));
  return pdf;
}

}  // namespace report_test
