#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/mime/EncodedWords.h"
#include "platform/mime/Mime.h"

using platform::mime::Limits;
using platform::mime::MessageDecoderMIME;
using platform::mime::MimeError;

namespace {

// ---- lines -------------------------------------------------------------------------

TEST(MimeLines, LinesEndAtLineFeedAndDropOnlyTheCarriageReturnBeforeIt) {
  const std::string source = "one\r\ntwo\nthree\rx\r\n\r\nlast\r";
  MessageDecoderMIME decoder;
  decoder.SetSource(source);
  const std::vector<std::string> expected = {"one", "two", "three\rx", "", "last\r"};
  for (const std::string& line : expected) {
    ASSERT_FALSE(decoder.AtEnd()) << line;
    EXPECT_EQ(decoder.ReadLine(), line);
  }
  EXPECT_TRUE(decoder.AtEnd());
  EXPECT_EQ(decoder.Position(), source.size());
  EXPECT_EQ(decoder.ReadLine(), "");
}

TEST(MimeLines, LinesAreViewsIntoTheSource) {
  const std::string source = "first\r\nsecond";
  MessageDecoderMIME decoder;
  decoder.SetSource(source);
  EXPECT_EQ(decoder.ReadLine().data(), source.data());
  EXPECT_EQ(decoder.Position(), 7u);
  EXPECT_EQ(decoder.Remaining().data(), source.data() + 7);
}

TEST(MimeLines, SkipStopsAtTheEndAndANewSourceStartsAtItsBeginning) {
  const std::string first = "abcdef";
  MessageDecoderMIME decoder;
  decoder.SetSource(first);
  decoder.Skip(2);
  EXPECT_EQ(decoder.Remaining(), "cdef");
  decoder.Skip(100);
  EXPECT_TRUE(decoder.AtEnd());
  EXPECT_EQ(decoder.Remaining(), "");

  const std::string second = "X: y\r\n\r\n";
  decoder.SetSource(second);
  EXPECT_EQ(decoder.Position(), 0u);
  EXPECT_EQ(decoder.ReadLine(), "X: y");
}

// ---- header blocks -------------------------------------------------------------------

TEST(MimeHeaders, ContinuationLinesJoinAfterOneBlankAndBlanksAroundTheColonGo) {
  const std::string source =
      "Content-Disposition : form-data;\r\n"
      "\t  name=\"f\"\r\n"
      "X-Long:\t  a\r\n"
      "   b\r\n"
      "\tc\r\n"
      "Plain line without colon\r\n"
      "\r\n"
      "rest";
  MessageDecoderMIME decoder;
  decoder.SetSource(source);
  EXPECT_TRUE(decoder.ReadHeader());
  const std::vector<std::string> expected = {
      "Content-Disposition: form-data; name=\"f\"",
      "X-Long: a b c",
      "Plain line without colon",
  };
  EXPECT_EQ(decoder.Headers().Items, expected);
  EXPECT_EQ(decoder.Remaining(), "rest");
}

struct BlockCase {
  std::string Source;
  bool HasText;
  std::string RemainingAfter;
};

TEST(MimeHeaders, ReadHeaderTellsWhetherTheBlockHeldTextAndStopsAfterItsEmptyLine) {
  const std::vector<BlockCase> cases = {
      {"A: 1\r\n\r\nbody", true, "body"},
      {"A: 1\n\nbody", true, "body"},
      {"\r\nbody", false, "body"},
      {"  \t\r\n\r\nbody", false, "body"},  // blanks only
      {"A: 1\r\nB: 2", true, ""},           // ends with the source
      {"", false, ""},
      {"value line\r\n\r\n", true, ""},
  };
  for (const BlockCase& c : cases) {
    MessageDecoderMIME decoder;
    decoder.SetSource(c.Source);
    EXPECT_EQ(decoder.ReadHeader(), c.HasText) << c.Source;
    EXPECT_EQ(decoder.Remaining(), c.RemainingAfter) << c.Source;
  }
}

TEST(MimeHeaders, EachBlockReplacesTheHeadersOfTheOneBefore) {
  const std::string source = "A: 1\r\nB: 2\r\n\r\nC: 3\r\n\r\n\r\n";
  MessageDecoderMIME decoder;
  decoder.SetSource(source);
  EXPECT_TRUE(decoder.ReadHeader());
  EXPECT_EQ(decoder.Headers().Count(), 2u);
  EXPECT_TRUE(decoder.ReadHeader());
  EXPECT_EQ(decoder.Headers().Items, std::vector<std::string>{"C: 3"});
  EXPECT_FALSE(decoder.ReadHeader());
  EXPECT_EQ(decoder.Headers().Count(), 0u);
  EXPECT_TRUE(decoder.AtEnd());
}

TEST(MimeHeaders, LinesAreReadAsUtf8AndOnlyInvalidBytesBecomeReplacementCharacters) {
  const std::string source =
      "X-Name: \xC3\x9C"
      "bersicht \xE2\x82\xAC\r\n"
      "X-Raw: M\xFCller \xC3\r\n\r\n";
  MessageDecoderMIME decoder;
  decoder.SetSource(source);
  EXPECT_TRUE(decoder.ReadHeader());
  const std::vector<std::string> expected = {"X-Name: Übersicht €", "X-Raw: M\uFFFDller \uFFFD"};
  EXPECT_EQ(decoder.Headers().Items, expected);
}

TEST(MimeHeaders, ABlockKeepsItsFirst64KiBOfLinesButAlwaysTheHeadersThatNameAFile) {
  // A form field's value lines are read like headers: a field of megabytes must not
  // become a header list of megabytes, nor hide a file name that follows it.
  const std::string filler = "X-Filler: " + std::string(90, 'f') + "\r\n";
  std::string source;
  for (int i = 0; i < 4000; ++i) source += filler;
  source += "Content-Disposition: form-data; name=\"file\";\r\n filename=\"late.txt\"\r\n\r\n";
  MessageDecoderMIME decoder;
  decoder.SetSource(source);
  EXPECT_TRUE(decoder.ReadHeader());
  std::size_t kept = 0;
  for (const std::string& line : decoder.Headers().Items) kept += line.size();
  EXPECT_LE(kept, 64u * 1024u + 100u);
  EXPECT_EQ(decoder.Filename(), "late.txt");
}

TEST(MimeHeaders, ContinuationLinesOfOtherHeadersCountTowardsTheKeptBytes) {
  std::string source = "X-Long: a\r\n";
  for (int i = 0; i < 20000; ++i) source += " " + std::string(60, 'b') + "\r\n";
  source += "Content-Disposition: form-data; filename=\"late.txt\"\r\n\r\n";
  MessageDecoderMIME decoder;
  decoder.SetSource(source);
  EXPECT_TRUE(decoder.ReadHeader());
  std::size_t kept = 0;
  for (const std::string& line : decoder.Headers().Items) kept += line.size();
  EXPECT_LE(kept, Limits::MaxKeptHeaderBytes);
  EXPECT_EQ(decoder.Filename(), "late.txt");
}

// The lines of a block's Content-Disposition and Content-Type, built to hold `bytes` in
// all (without line ends), and the file name they give.
struct FileNamingCase {
  const char* Name;
  std::function<std::string(std::size_t bytes)> Lines;
  std::function<std::string(std::size_t bytes)> FileName;
};

// prefix + fill + suffix, `bytes` long.
std::string Filled(const std::string& prefix, char fill, const std::string& suffix,
                   std::size_t bytes) {
  return prefix + std::string(bytes - prefix.size() - suffix.size(), fill) + suffix;
}

TEST(MimeHeaders, TheHeadersThatNameAFileAreRefusedBeyondTheirBound) {
  const std::string disposition = "Content-Disposition: form-data; filename=\"";
  const std::string type = "Content-Type: text/plain; name=\"";
  const std::vector<FileNamingCase> cases = {
      {"OneLongFileName", [&](std::size_t bytes) { return Filled(disposition, 'a', "\"", bytes); },
       [&](std::size_t bytes) { return std::string(bytes - disposition.size() - 1, 'a'); }},
      {"Semicolons",
       [](std::size_t bytes) {
         return Filled("Content-Disposition: form-data", ';', "; filename=\"x.txt\"", bytes);
       },
       [](std::size_t) { return std::string("x.txt"); }},
      {"ContentTypeNameInContinuationLines",
       [&](std::size_t bytes) {
         std::string lines = type + "y.txt\"";
         std::size_t left = bytes - lines.size();
         for (; left > 100; left -= 100) lines += "\r\n " + std::string(99, ';');
         return lines + "\r\n" + std::string(left, ' ');
       },
       [](std::size_t) { return std::string("y.txt"); }},
      {"BothHeadersTogether",
       [&](std::size_t bytes) {
         return Filled("Content-Disposition: form-data; name=\"", 'n', "\"", bytes / 2) + "\r\n" +
                Filled(type, 'z', "\"", bytes - bytes / 2);
       },
       [&](std::size_t bytes) { return std::string(bytes - bytes / 2 - type.size() - 1, 'z'); }},
  };
  const std::string otherLines = "X-Other: " + std::string(1000, 'o') + "\r\n";
  for (const FileNamingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::size_t bound = Limits::MaxFileNamingHeaderBytes;
    // Other headers are not counted with them.
    const std::string inside = otherLines + c.Lines(bound) + "\r\n\r\nrest";
    MessageDecoderMIME decoder;
    decoder.SetSource(inside);
    EXPECT_TRUE(decoder.ReadHeader());
    EXPECT_EQ(decoder.Filename(), c.FileName(bound));
    EXPECT_EQ(decoder.Remaining(), "rest");

    const std::string beyond = c.Lines(bound + 1) + "\r\n\r\n";
    decoder.SetSource(beyond);
    try {
      decoder.ReadHeader();
      ADD_FAILURE() << "a block beyond the bound was read";
    } catch (const MimeError& e) {
      EXPECT_STREQ(e.what(),
                   "Die Kopfzeilen eines Teils des Uploads sind zu lang: Content-Disposition "
                   "und Content-Type dürfen zusammen höchstens 65536 Bytes lang sein");
    }
  }
}

// ---- the file name -------------------------------------------------------------------

struct FilenameCase {
  std::string Block;  // header lines, each ending in CR LF
  std::string Expected;
};

std::string FilenameOf(const std::string& block) {
  const std::string source = block + "\r\n";
  MessageDecoderMIME decoder;
  decoder.SetSource(source);
  decoder.ReadHeader();
  return decoder.Filename();
}

void ExpectFilenames(const std::vector<FilenameCase>& cases) {
  for (const FilenameCase& c : cases) EXPECT_EQ(FilenameOf(c.Block), c.Expected) << c.Block;
}

TEST(MimeFilename, ComesFromContentDispositionElseFromTheContentTypeName) {
  ExpectFilenames({
      {"Content-Disposition: form-data; name=\"file\"; filename=\"Report.pdf\"\r\n", "Report.pdf"},
      {"Content-Disposition: form-data; filename=\"x.txt\"; name=\"y\"\r\n", "x.txt"},
      {"Content-Disposition: form-data; name=\"field\"\r\n", ""},
      {"Content-Disposition: form-data; name=\"field\"\r\nContent-Type: text/plain\r\n", ""},
      {"Content-Type: application/pdf; name=\"Beleg.pdf\"\r\n", "Beleg.pdf"},
      {"Content-Disposition: form-data; filename=\"\"\r\n"
       "Content-Type: application/pdf; name=\"Beleg.pdf\"\r\n",
       "Beleg.pdf"},
      {"Content-Type: application/pdf; name=\"Beleg.pdf\"\r\n"
       "Content-Disposition: attachment; filename=\"Echt.pdf\"\r\n",
       "Echt.pdf"},
      // Only the first header of a name counts.
      {"Content-Disposition: form-data; name=\"a\"\r\n"
       "Content-Disposition: form-data; filename=\"late.txt\"\r\n",
       ""},
      {"X-Other: filename=\"no.txt\"\r\n", ""},
      {"", ""},
  });
}

TEST(MimeFilename, NamesCaseBlanksQuotesAndContinuationsDoNotMatter) {
  ExpectFilenames({
      {"content-disposition: FORM-DATA; FileName=\"a.txt\"\r\n", "a.txt"},
      {"CONTENT-TYPE: text/plain; NAME=b.txt\r\n", "b.txt"},
      {"Content-Disposition : form-data ;  filename =  \"a b.txt\"  \r\n", "a b.txt"},
      {"Content-Disposition: form-data; filename=plain.txt\r\n", "plain.txt"},
      {"Content-Disposition: form-data; filename=\"a;b.txt\"; name=\"x\"\r\n", "a;b.txt"},
      {"Content-Disposition: form-data; filename=\"open.txt\r\n", "open.txt"},
      {"Content-Disposition: form-data;\r\n filename=\"folded.txt\"\r\n", "folded.txt"},
      {"Content-Disposition: form-data; name=\"f\"; filename*=UTF-8''x.txt\r\n", ""},
  });
}

TEST(MimeFilename, KeepsOnlyThePartAfterTheLastSlashAndReplacesForbiddenCharacters) {
  ExpectFilenames({
      {"Content-Disposition: form-data; filename=\"docs/2024/Report.pdf\"\r\n", "Report.pdf"},
      {"Content-Disposition: form-data; filename=\"C:\\Users\\me\\Report.pdf\"\r\n", "Report.pdf"},
      {"Content-Disposition: form-data; filename=\"a/b\\c.txt\"\r\n", "c.txt"},
      {"Content-Disposition: form-data; filename=\"dir/\"\r\n", ""},
      {"Content-Disposition: form-data; filename=\"a:b?.txt\"\r\n", "a_b_.txt"},
      {"Content-Disposition: form-data; filename=\"*<>|x.txt\"\r\n", "____x.txt"},
      {"Content-Disposition: form-data; filename=a\"b.txt\r\n", "a_b.txt"},
  });
}

TEST(MimeFilename, RawUtf8IsKeptAndOnlyInvalidBytesBecomeReplacementCharacters) {
  ExpectFilenames({
      {"Content-Disposition: form-data; filename=\"\xC3\x9C"
       "bersicht \xE2\x82\xAC.pdf\"\r\n",
       "Übersicht €.pdf"},
      {"Content-Disposition: form-data; filename=\"M\xFCller.txt\"\r\n", "M\uFFFDller.txt"},
      {"Content-Disposition: form-data; filename=\"\xC3.txt\"\r\n", "\uFFFD.txt"},
  });
}

TEST(MimeFilename, EncodedWordsAreDecodedThroughTheirCharset) {
  ExpectFilenames({
      {"Content-Disposition: form-data; filename=\"=?UTF-8?B?QmVyaWNodF/DpMO2w7wucGRm?=\"\r\n",
       "Bericht_äöü.pdf"},
      {"Content-Disposition: form-data; filename=\"=?utf-8?Q?Gr=C3=BC=C3=9Fe_2024.txt?=\"\r\n",
       "Grüße 2024.txt"},
      {"Content-Disposition: form-data; filename=\"=?ISO-8859-1?Q?M=FCller.txt?=\"\r\n",
       "Müller.txt"},
      {"Content-Disposition: form-data; filename=\"=?iso-8859-1?b?TfxsbGVyLnR4dA==?=\"\r\n",
       "Müller.txt"},
      {"Content-Disposition: form-data; filename=\"=?iso-8859-1?B?TfxsbGVyLnR4dA?=\"\r\n",
       "Müller.txt"},
      {"Content-Disposition: form-data; filename=\"=?utf-8?q?a=c3=a4.txt?=\"\r\n", "aä.txt"},
      {"Content-Disposition: form-data; filename=\"=?windows-1252?Q?=80.txt?=\"\r\n", "€.txt"},
      {"Content-Disposition: form-data; filename=\"=?Shift_JIS?B?k/qWey50eHQ=?=\"\r\n", "日本.txt"},
      {"Content-Disposition: form-data; filename=\"=?utf-8*de?Q?=C3=A4.txt?=\"\r\n", "ä.txt"},
      {"Content-Disposition: form-data; filename==?utf-8?Q?=C3=A4.txt?=\r\n", "ä.txt"},
      {"Content-Type: text/plain; name=\"=?utf-8?Q?=C3=A4.txt?=\"\r\n", "ä.txt"},
  });
}

TEST(MimeFilename, WhiteSpaceBetweenEncodedWordsGoesAndOtherTextStays) {
  ExpectFilenames({
      {"Content-Disposition: form-data; filename=\"=?utf-8?Q?Gr=C3=BC?= \t "
       "=?utf-8?Q?=C3=9Fe.txt?=\"\r\n",
       "Grüße.txt"},
      // A character split across two words, as some senders do.
      {"Content-Disposition: form-data; filename=\"=?utf-8?B?R3LD?= =?utf-8?B?vMOfZS50eHQ=?=\"\r\n",
       "Grüße.txt"},
      {"Content-Disposition: form-data; filename=\"=?iso-8859-1?Q?=E4?= "
       "=?utf-8?Q?=C3=B6.txt?=\"\r\n",
       "äö.txt"},
      {"Content-Disposition: form-data; filename=\"Rechnung =?utf-8?Q?M=C3=A4rz?= 2024.pdf\"\r\n",
       "Rechnung März 2024.pdf"},
      {"Content-Disposition: form-data; filename=\"x=?utf-8?Q?=C3=A4?=y.txt\"\r\n", "xäy.txt"},
      {"Content-Disposition: form-data; filename=\"=?utf-8?Q?a?= b =?utf-8?Q?c?=\"\r\n", "a b c"},
  });
}

TEST(MimeFilename, MalformedEncodedWordsStayAsTheyAre) {
  // What stays is then subject to the replacement of "?" like any other text.
  ExpectFilenames({
      {"Content-Disposition: form-data; filename=\"=?utf-8?X?abc?=\"\r\n", "=_utf-8_X_abc_="},
      {"Content-Disposition: form-data; filename=\"=?utf-8?B?#bad?=\"\r\n", "=_utf-8_B_#bad_="},
      {"Content-Disposition: form-data; filename=\"=?utf-8?B?QUJDR?=\"\r\n", "=_utf-8_B_QUJDR_="},
      {"Content-Disposition: form-data; filename=\"=?utf-8?Q?a=ZZ?=\"\r\n", "=_utf-8_Q_a=ZZ_="},
      {"Content-Disposition: form-data; filename=\"=?utf-8?Q?a=C?=\"\r\n", "=_utf-8_Q_a=C_="},
      {"Content-Disposition: form-data; filename=\"=?utf-8?Q?a b?=\"\r\n", "=_utf-8_Q_a b_="},
      {"Content-Disposition: form-data; filename=\"=??Q?abc?=\"\r\n", "=__Q_abc_="},
      {"Content-Disposition: form-data; filename=\"=?utf-8?Q?open.txt\"\r\n", "=_utf-8_Q_open.txt"},
      {"Content-Disposition: form-data; filename=\"=?=?utf-8?Q?ok?=\"\r\n", "=_ok"},
  });
}

TEST(MimeFilename, DecodedTextIsCutAndReplacedLikeAnyOther) {
  ExpectFilenames({
      {"Content-Disposition: form-data; filename=\"=?utf-8?Q?dir/a.txt?=\"\r\n", "a.txt"},
      {"Content-Disposition: form-data; filename=\"=?utf-8?Q?wer=3F.txt?=\"\r\n", "wer_.txt"},
      {"Content-Disposition: form-data; filename=\"=?utf-8?B?YTpiLnR4dA==?=\"\r\n", "a_b.txt"},
  });
}

TEST(MimeEncodedWords, AHalfMegabyteTextOfBrokenEncodedWordsTakesLinearTime) {
  // Every "=?" starts a word that never ends; looking for its end through the rest of the
  // text each time would take minutes. A file-naming header is bounded far below this;
  // the decoding must not rely on it.
  std::string name;
  while (name.size() < 512 * 1024) name += "=?a?Q?x";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::mime::encoded_words::Decode(name), name);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
