#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/Utf8.h"
#include "service/KestrixServer.h"
#include "support/SmallStack.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Reads RTF with unrtf, Debian's RTF reader, as plain text. Its own text personality
// prints "?" for every character beyond ASCII, so the reader runs with a copy that prints
// them as "&#N;" (UTF-16 code units), which ReaderText decodes.
class RtfReader {
 public:
  RtfReader() {
    std::ifstream textPersonality("/usr/share/unrtf/text.conf");
    if (!textPersonality) throw std::runtime_error("unrtf's text.conf is missing");
    std::ofstream personality(folder_.Path() / "plaintext.conf");
    personality << textPersonality.rdbuf() << "\nunisymbol_print\n\t&#%;\n";
  }

  // The document's text as unrtf reads it, header comments left out, "&#N;" decoded.
  std::string Text(const std::string& rtf) const {
    const fs::path file = folder_.Path() / "document.rtf";
    testing_support::WriteBytes(file, rtf);
    const std::string command =
        "unrtf -P " + folder_.Path().string() + " -t plaintext " + file.string() + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) throw std::runtime_error("unrtf does not start");
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
      output.append(buffer, got);
    }
    if (::pclose(pipe.release()) != 0) throw std::runtime_error("unrtf failed:\n" + output);
    return DecodeReferences(WithoutHeader(output));
  }

 private:
  static std::string WithoutHeader(const std::string& output) {
    std::istringstream lines(output);
    std::string text;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("###", 0) == 0 || line == "-----------------") continue;
      text += line + "\n";
    }
    return text;
  }

  static std::string DecodeReferences(const std::string& text) {
    std::string decoded;
    char32_t highSurrogate = 0;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find(';', at);
      if (text.compare(at, 2, "&#") != 0 || end == std::string::npos) {
        decoded += text[at++];
        continue;
      }
      const auto unit = static_cast<char32_t>(std::stoul(text.substr(at + 2, end - at - 2)));
      at = end + 1;
      if (unit >= 0xd800 && unit < 0xdc00) {
        highSurrogate = unit;
      } else if (unit >= 0xdc00 && unit < 0xe000 && highSurrogate != 0) {
        platform::text::utf8::Append(decoded,
                                     0x10000 + ((highSurrogate - 0xd800) << 10) + (unit - 0xdc00));
        highSurrogate = 0;
      } else {
        platform::text::utf8::Append(decoded, unit);
      }
    }
    return decoded;
  }

  testing_support::TemporaryFolder folder_;
};

// Runs of white space (no-break spaces too) as one blank, none at either end.
std::string NormalSpace(const std::string& text) {
  std::string spaced;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, 2, "\u00a0") == 0) {
      spaced += ' ';
      ++at;
    } else {
      spaced += std::isspace(static_cast<unsigned char>(text[at])) ? ' ' : text[at];
    }
  }
  std::string normal;
  for (const char c : spaced) {
    if (c == ' ' && (normal.empty() || normal.back() == ' ')) continue;
    normal += c;
  }
  if (!normal.empty() && normal.back() == ' ') normal.pop_back();
  return normal;
}

struct Sample {
  std::string Name;
  std::string Html;
  std::string VisibleText;
};

const std::vector<Sample>& Samples() {
  static const std::vector<Sample> samples = {
      {"empty", "", ""},
      {"headings", "<h1>Überschrift</h1><h2>Zweite Ebene</h2><h6>klein</h6><p>Text darunter</p>",
       "Überschrift Zweite Ebene klein Text darunter"},
      {"paragraphs and breaks",
       "<p>Zeile 1<br>Zeile 2</p><div>Block <b>fett</b>, <i>kursiv</i>, <u>unter</u></div>"
       "<p>  viel \n\t Raum  </p>",
       "Zeile 1 Zeile 2 Block fett, kursiv, unter viel Raum"},
      {"lists",
       "<ul><li>Äpfel</li><li>Birnen<ol><li>grün</li><li>gelb</li></ol></li></ul>"
       "<ol start=\"4\"><li>vier</li></ol>",
       "• Äpfel • Birnen 1. grün 2. gelb 4. vier"},
      {"table",
       "<table><thead><tr><th>Name</th><th>Ort</th></tr></thead>"
       "<tbody><tr><td>Jürgen</td><td>Köln</td></tr><tr><td>Zoë</td><td>Århus</td></tr>"
       "</tbody></table>",
       "Name Ort Jürgen Köln Zoë Århus"},
      {"links",
       "<p>Siehe <a href=\"https://example.com/a?b=1&amp;c=2\">unsere Seite</a> und "
       "<a href=\"mailto:info@example.com\"><b>schreiben Sie</b></a>.</p>",
       "Siehe unsere Seite und schreiben Sie."},
      {"umlauts and beyond the BMP", "<p>Grüße aus Österreich: ß, €, „Zitat“ – ÄÖÜäöü 😀 𝄞 中文</p>",
       "Grüße aus Österreich: ß, €, „Zitat“ – ÄÖÜäöü 😀 𝄞 中文"},
      {"character references",
       "<p>&auml;&Ouml;&szlig; &#8364; &#x1F600; &lt;tag&gt; &amp; &quot;x&quot;&nbsp;y</p>",
       "äÖß € 😀 <tag> & \"x\" y"},
      {"preformatted", "<pre>  a = 1;\n\tb = {2};\n</pre>", "a = 1; b = {2};"},
      {"rtf specials in text", "<p>C:\\Pfad\\{x} }{</p>", "C:\\Pfad\\{x} }{"},
      {"scripts styles comments",
       "<html><head><title>Titel</title><style>p{color:red}</style></head><body>"
       "<p>A<!-- versteckt -->B</p><script>document.write('x')</script></body></html>",
       "AB"},
      {"a whole document from a web editor",
       "<!DOCTYPE html><html><body><div style=\"text-align: center;\"><b>Angebot</b></div>"
       "<div>Sehr geehrte Frau Müller,</div><div><br></div><div>anbei &uuml;bersende ich "
       "Ihnen&nbsp;das Angebot.</div></body></html>",
       "Angebot Sehr geehrte Frau Müller, anbei übersende ich Ihnen das Angebot."},
  };
  return samples;
}

TEST(HTMLToRTF, AnRtfReaderReadsTheVisibleTextOfTheHtml) {
  const RtfReader reader;
  for (const Sample& sample : Samples()) {
    const std::string rtf = TKestrixServer::HTMLToRTF(sample.Html);
    EXPECT_EQ(NormalSpace(reader.Text(rtf)), sample.VisibleText) << sample.Name << "\n" << rtf;
  }
}

TEST(HTMLToRTF, EveryLineEndsWithCrLfTheLastOneToo) {
  for (const Sample& sample : Samples()) {
    const std::string rtf = TKestrixServer::HTMLToRTF(sample.Html);
    ASSERT_GE(rtf.size(), 2u) << sample.Name;
    EXPECT_EQ(rtf.substr(rtf.size() - 2), "\r\n") << sample.Name;
    const std::string withoutCrLf = platform::text::ReplaceAll(rtf, "\r\n", "");
    EXPECT_EQ(withoutCrLf.find_first_of("\r\n"), std::string::npos) << sample.Name;
    const auto beyondAscii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    EXPECT_EQ(std::count_if(rtf.begin(), rtf.end(), beyondAscii), 0) << sample.Name;
  }
}

TEST(HTMLToRTF, AnEmptyTextGivesTheRtfOfAnEmptyDocument) {
  const std::string rtf = TKestrixServer::HTMLToRTF("");
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << rtf;
  EXPECT_NE(rtf.find("{\\fonttbl"), std::string::npos);
  EXPECT_NE(rtf.find("{\\stylesheet"), std::string::npos);
  EXPECT_EQ(rtf.find("\\par"), std::string::npos) << rtf;
  EXPECT_EQ(rtf.substr(rtf.size() - 3), "}\r\n");
  EXPECT_EQ(RtfReader().Text(rtf).find_first_not_of(" \n"), std::string::npos);
}

TEST(HTMLToRTF, TheStyleSheetHoldsTheStartingStylesInArialTen) {
  const std::string rtf = TKestrixServer::HTMLToRTF("<p>x</p>");
  const std::vector<std::string> entries = {
      "{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}",
      "{\\colortbl;\\red0\\green0\\blue255;\\red0\\green0\\blue128;\\red128\\green0\\blue0;"
      "\\red0\\green128\\blue0;}",
      "{\\s0\\ql Paragraph Style;}",
      "{\\s1\\qc Centered;}",
      "{\\*\\cs2\\additive\\f0\\fs20 Normal text;}",
      "{\\*\\cs3\\additive\\f0\\fs20\\b\\cf1 Heading;}",
      "{\\*\\cs4\\additive\\f0\\fs20\\b\\cf2 Subheading;}",
      "{\\*\\cs5\\additive\\f0\\fs20\\i\\cf3 Keywords;}",
      "{\\*\\cs6\\additive\\f0\\fs20\\ul\\cf4 Jump 1;}",
      "{\\*\\cs7\\additive\\f0\\fs20\\ul\\cf4 Jump 2;}",
      "\\pard\\plain\\s0\\ql{\\cs2\\f0\\fs20 x}\\par",
  };
  for (const std::string& entry : entries) {
    EXPECT_NE(rtf.find(entry + "\r\n"), std::string::npos) << entry << "\n" << rtf;
  }
}

TEST(HTMLToRTF, PreformattedTextIsCourierNewAndCentredTextTheCentredStyle) {
  const std::string rtf = TKestrixServer::HTMLToRTF("<pre>a\tb</pre><p align=\"center\">Mitte</p>");
  EXPECT_NE(rtf.find("{\\f1\\fnil\\fcharset0 Courier New;}"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\f1\\fs20 a}\\tab{"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\pard\\plain\\s1\\qc{\\cs2\\f0\\fs20 Mitte}\\par"), std::string::npos)
      << rtf;
}

TEST(HTMLToRTF, LinksAreHyperlinkFieldsInTheJumpStyle) {
  const std::string rtf =
      TKestrixServer::HTMLToRTF("<a href=\"https://example.com/a?b=1&amp;c=2\">Seite</a>");
  EXPECT_NE(rtf.find("{\\field{\\*\\fldinst HYPERLINK \"https://example.com/a?b=1&c=2\"}"
                     "{\\fldrslt{\\cs6\\f0\\fs20\\ul\\cf4 Seite}}}"),
            std::string::npos)
      << rtf;
}

TEST(HTMLToRTF, CharactersBeyondAsciiAreSignedUnicodeEscapesWithQuestionMark) {
  const std::string rtf = TKestrixServer::HTMLToRTF("ü\uF000😀\xff");
  EXPECT_NE(rtf.find("{\\u252?\\u-4096?\\u-10179?\\u-8704?\\u-3?}"), std::string::npos) << rtf;
}

TEST(HTMLToRTF, StylesAddedByOneConversionDoNotReachTheNext) {
  const std::string plain = "<p>schlicht</p>";
  const std::string before = TKestrixServer::HTMLToRTF(plain);
  const std::string heading = TKestrixServer::HTMLToRTF("<h1>groß</h1><pre>x</pre>");
  EXPECT_NE(heading.find("Arial 20 bold"), std::string::npos) << heading;
  const std::string after = TKestrixServer::HTMLToRTF(plain);
  EXPECT_EQ(after, before);
  EXPECT_EQ(after.find("Arial 20 bold"), std::string::npos);
  EXPECT_EQ(after.find("Courier New"), std::string::npos);
}

TEST(HTMLToRTF, ConversionsOnManyThreadsAtOnceGiveTheSameRtf) {
  std::vector<std::string> expected;
  for (const Sample& sample : Samples()) expected.push_back(TKestrixServer::HTMLToRTF(sample.Html));
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (std::size_t s = 0; s < Samples().size(); ++s) {
          if (TKestrixServer::HTMLToRTF(Samples()[s].Html) != expected[s]) ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

TEST(HTMLToRTF, ElementsNestedFarDeeperThanTheStackReachAreConverted) {
  std::string html;
  for (int level = 0; level < 19000; ++level) html += "<span>";
  html += "tief unten";
  std::string rtf;
  testing_support::RunWithStack(256 * 1024, [&] { rtf = TKestrixServer::HTMLToRTF(html); });
  EXPECT_EQ(NormalSpace(RtfReader().Text(rtf)), "tief unten");
}

TEST(HTMLToRTF, TextsTooLargeToConvertInReasonableTimeAreRefused) {
  std::string manyTags;
  for (int tag = 0; tag < 20001; ++tag) manyTags += "<div>";
  EXPECT_THROW(TKestrixServer::HTMLToRTF(manyTags), std::length_error);
  EXPECT_THROW(TKestrixServer::HTMLToRTF(std::string(4 * 1024 * 1024 + 1, 'x')), std::length_error);
  EXPECT_NO_THROW(TKestrixServer::HTMLToRTF(std::string(1024 * 1024, 'x')));
}

}  // namespace
