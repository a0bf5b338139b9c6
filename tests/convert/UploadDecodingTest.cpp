#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "convert/DecoderModule.h"
#include "service/KestrixServer.h"
#include "support/CaseName.h"

using platform::http::HttpRequestInfo;
using platform::mime::Limits;
using platform::mime::MimeError;

namespace {

const std::string kDelimiter = "--XyZ";

std::string FilePart(const std::string& fileName, const std::string& content) {
  return kDelimiter + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
}

std::string FieldPart(const std::string& name, const std::string& value) {
  return kDelimiter + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
         "\r\n";
}

const std::string kClosing = kDelimiter + "--\r\n";

struct UploadCase {
  std::string Name;
  std::string Body;
  std::string ExpectedFileName;
  std::string ExpectedContent;
};

// A failure names the case rather than dumping the object's bytes.
void PrintTo(const UploadCase& c, std::ostream* out) {
  *out << c.Name;
}

class ExtractUploadedFile : public ::testing::TestWithParam<UploadCase> {};

TEST_P(ExtractUploadedFile, GivesTheFirstNamedFileAsAViewIntoTheBody) {
  const UploadCase& c = GetParam();
  HttpRequestInfo request;
  request.PostStream = c.Body;
  TDecoderModule module;
  std::string_view content = "stale";

  const std::string fileName =
      TKestrixServer::ExtractUploadedFile(request, content, module.decoder);

  EXPECT_EQ(fileName, c.ExpectedFileName);
  EXPECT_EQ(content, c.ExpectedContent);
  EXPECT_EQ(*request.PostStream, c.Body);
  if (!content.empty()) {
    const std::string_view body = *request.PostStream;
    EXPECT_GE(content.data(), body.data());
    EXPECT_LE(content.data() + content.size(), body.data() + body.size());
  }
}

const std::string kBinary("\0\xFF\r\n\0--XyZ\xFF\r\r\n\n\0", 16);

INSTANTIATE_TEST_SUITE_P(
    Bodies, ExtractUploadedFile,
    ::testing::Values(
        UploadCase{"OneFilePart", FilePart("Report.pdf", "%PDF-1.4 data") + kClosing, "Report.pdf",
                   "%PDF-1.4 data"},
        UploadCase{"FileAfterOneLineField",
                   FieldPart("comment", "Hallo Welt") + FilePart("a.txt", "AAA") + kClosing,
                   "a.txt", "AAA"},
        // The value's empty line ends a block early; the next block still names the file.
        UploadCase{"FileAfterAFieldOfManyLines",
                   FieldPart("note",
                             [] {
                               std::string lines;
                               for (int i = 0; i < 5000; ++i)
                                 lines += std::string(60, 'n') + "\r\n";
                               return lines + "end";
                             }()) +
                       FilePart("a.txt", "AAA") + kClosing,
                   "a.txt", "AAA"},
        UploadCase{"FieldValueHoldingAnEmptyLine",
                   FieldPart("note", "line1\r\n\r\nline2") + FilePart("a.txt", "AAA") + kClosing,
                   "a.txt", "AAA"},
        UploadCase{"EmptyFieldValueGivesTwoEmptyLinesAndEndsTheSearch",
                   FieldPart("empty", "") + FilePart("a.txt", "AAA") + kClosing, "", ""},
        UploadCase{"FieldValueHoldingTwoEmptyLinesEndsTheSearch",
                   FieldPart("note", "a\r\n\r\n\r\nb") + FilePart("a.txt", "AAA") + kClosing, "",
                   ""},
        UploadCase{"OnlyFormFields", FieldPart("x", "1") + FieldPart("y", "2") + kClosing, "", ""},
        UploadCase{"FilePartWithoutFileChosen", FilePart("", "") + kClosing, "", ""},
        UploadCase{"BlankFileNameNamesNoFile", FilePart("  ", "x") + kClosing, "", ""},
        UploadCase{"DelimiterTextWithoutCrLfBeforeItStaysInTheContent",
                   FilePart("a.txt", "abc--XyZdef\n--XyZ more") + kClosing, "a.txt",
                   "abc--XyZdef\n--XyZ more"},
        UploadCase{"ContentWithCrLfInside", FilePart("a.txt", "line1\r\nline2\r\n\r\n") + kClosing,
                   "a.txt", "line1\r\nline2\r\n\r\n"},
        UploadCase{"BodyWithoutClosingDelimiterRunsToTheEnd",
                   kDelimiter + "\r\nContent-Disposition: form-data; filename=\"a.txt\"\r\n\r\n"
                                "DATA to the end\r\n",
                   "a.txt", "DATA to the end\r\n"},
        UploadCase{"BinaryContent", FilePart("b.bin", kBinary) + kClosing, "b.bin", kBinary},
        UploadCase{"EmptyFile", FilePart("empty.txt", "") + kClosing, "empty.txt", ""},
        UploadCase{"FileNamedButBodyEndsAfterItsHeaders",
                   kDelimiter + "\r\nContent-Disposition: form-data; filename=\"a.txt\"\r\n\r\n",
                   "", ""},
        UploadCase{"FirstOfTwoFiles",
                   FilePart("first.txt", "1") + FilePart("second.txt", "2") + kClosing, "first.txt",
                   "1"},
        UploadCase{"OnlyTheDelimiterLine", kDelimiter + "\r\n", "", ""},
        UploadCase{"OnlyTheDelimiterWithoutLineBreak", kDelimiter, "", ""},
        UploadCase{"EmptyBody", "", "", ""},
        // The first line is the delimiter, whatever boundary the content type names.
        UploadCase{"LineFeedsOnlyInTheHeaders",
                   "--other\nContent-Disposition: form-data; filename=\"a.txt\"\n\n"
                   "DATA\n--other\r\n--other--\r\n",
                   "a.txt", "DATA\n--other"},
        UploadCase{"PathAndForbiddenCharactersInTheName",
                   FilePart("docs/2024/a:b?.txt", "x") + kClosing, "a_b_.txt", "x"},
        UploadCase{"RawUtf8Name",
                   FilePart("\xC3\x9C"
                            "bersicht.pdf",
                            "x") +
                       kClosing,
                   "\xC3\x9C"
                   "bersicht.pdf",
                   "x"},
        UploadCase{"EncodedWordName", FilePart("=?utf-8?Q?M=C3=A4rz.pdf?=", "x") + kClosing,
                   "März.pdf", "x"}),
    testing_support::CaseName());

TEST(ExtractUploadedFileFailure, RequestWithoutBodyStreamRaises) {
  HttpRequestInfo request;
  TDecoderModule module;
  std::string_view content = "stale";
  EXPECT_THROW(TKestrixServer::ExtractUploadedFile(request, content, module.decoder),
               std::runtime_error);
  EXPECT_TRUE(content.empty());
}

TEST(ExtractUploadedFileFailure, FileNameHeadersBeyondTheirBoundRaiseAndGiveNoContent) {
  // The file part's two headers count together; a form field ahead of it, with a long
  // value, does not count.
  const std::string field = FieldPart("note", std::string(200000, 'n'));
  const std::size_t otherBytes =
      std::string_view("Content-Disposition: form-data; name=\"file\"; filename=\"\"").size() +
      std::string_view("Content-Type: application/octet-stream").size();
  const auto nameFilling = [&](std::size_t bytes) { return std::string(bytes - otherBytes, 'a'); };
  const std::string inside = nameFilling(Limits::MaxFileNamingHeaderBytes);

  HttpRequestInfo request;
  request.PostStream = field + FilePart(inside, "AAA") + kClosing;
  TDecoderModule module;
  std::string_view content;
  EXPECT_EQ(TKestrixServer::ExtractUploadedFile(request, content, module.decoder), inside);
  EXPECT_EQ(content, "AAA");

  request.PostStream =
      field + FilePart(nameFilling(Limits::MaxFileNamingHeaderBytes + 1), "AAA") + kClosing;
  TDecoderModule another;
  content = "stale";
  EXPECT_THROW(TKestrixServer::ExtractUploadedFile(request, content, another.decoder), MimeError);
  EXPECT_TRUE(content.empty());
}

}  // namespace
