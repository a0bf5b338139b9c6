#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/Text.h"

namespace text = platform::text;

namespace {

// ---- characters and case ----------------------------------------------------

struct TrimCase {
  std::string Input;
  std::string Expected;
};

TEST(TextCharacters, TrimRemovesBlanksAndControlCharactersAtBothEnds) {
  const std::vector<TrimCase> cases = {
      {"", ""},
      {"   ", ""},
      {"abc", "abc"},
      {" \t\r\n abc \r\n", "abc"},
      {std::string("\0\x01x\x1f", 4), "x"},
      {"  a b  ", "a b"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // U+00A0 is above U+0020 and stays
  };
  for (const TrimCase& c : cases) EXPECT_EQ(text::Trim(c.Input), c.Expected) << c.Input;
}

struct CaseMappingCase {
  std::string Input;
  std::string Lower;
  std::string Upper;
};

TEST(TextCharacters, CaseMappingCoversLettersBeyondAscii) {
  const std::vector<CaseMappingCase> cases = {
      {"", "", ""},
      {"Kunden_42", "kunden_42", "KUNDEN_42"},
      {"ÄÖÜäöü", "äöüäöü", "ÄÖÜÄÖÜ"},
      {"Straße", "straße", "STRAßE"},  // "ß" has no single upper-case letter
      {"ΣΊΣΥΦΟΣ", "σίσυφοσ", "ΣΊΣΥΦΟΣ"},
      {"Я и Ты", "я и ты", "Я И ТЫ"},
  };
  for (const CaseMappingCase& c : cases) {
    EXPECT_EQ(text::LowerCase(c.Input), c.Lower) << c.Input;
    EXPECT_EQ(text::UpperCase(c.Input), c.Upper) << c.Input;
  }
}

TEST(TextCharacters, CaseMappingKeepsBytesThatAreNoUtf8) {
  EXPECT_EQ(text::LowerCase("A\xE4Z"), "a\xE4z");
  EXPECT_EQ(text::UpperCase("a\xC3z"), "A\xC3Z");
}

struct CompareCase {
  std::string A;
  std::string B;
  int Sign;
};

int SignOf(int value) {
  return (value > 0) - (value < 0);
}

TEST(TextCharacters, CompareTextOrdersWithoutRegardToCase) {
  const std::vector<CompareCase> cases = {
      {"", "", 0},
      {"Kestrix", "KESTRIX", 0},
      {"äpfel", "ÄPFEL", 0},
      {"a", "B", -1},
      {"B", "a", 1},
      {"abc", "ABCD", -1},
      {"ABCD", "abc", 1},
      // Registry order folds to upper case: "_" (0x5F) sorts behind every letter.
      {"_x", "Zed", 1},
      {"a_", "ab", 1},
      // ASCII against letters beyond it, and a byte that is no UTF-8 read as Latin-1.
      {"zebra", "Äpfel", -1},
      {"\xE4", "Ä", 0},
      {"K\xE4se", "KÄSE", 0},
      // UTF-16 order: a character beyond U+FFFF is a surrogate pair, before U+E000.
      {"\U0001F600", "\uE000", -1},
      {"\uD7FF", "\U0001F600", -1},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(SignOf(text::CompareText(c.A, c.B)), c.Sign) << c.A << " / " << c.B;
    EXPECT_EQ(SignOf(text::CompareText(c.B, c.A)), -c.Sign) << c.B << " / " << c.A;
    EXPECT_EQ(text::SameText(c.A, c.B), c.Sign == 0) << c.A << " / " << c.B;
  }
}

struct StartsWithCase {
  std::string Text;
  std::string Prefix;
  bool CaseSensitive;
  bool CaseInsensitive;
};

TEST(TextCharacters, StartsWithWithAndWithoutCase) {
  const std::vector<StartsWithCase> cases = {
      {"/rest/record", "/rest/", true, true},
      {"/REST/record", "/rest/", false, true},
      {"/re", "/rest/", false, false},
      {"anything", "", true, true},
      {"", "", true, true},
      {"Übersicht", "üBER", false, true},
      {"Über", "Übersicht", false, false},
  };
  for (const StartsWithCase& c : cases) {
    EXPECT_EQ(text::StartsWith(c.Text, c.Prefix), c.CaseSensitive) << c.Text << " / " << c.Prefix;
    EXPECT_EQ(text::StartsWithText(c.Text, c.Prefix), c.CaseInsensitive)
        << c.Text << " / " << c.Prefix;
  }
}

struct ReplaceCase {
  std::string Text;
  std::string From;
  std::string To;
  std::string Expected;
};

TEST(TextCharacters, ReplaceAllWorksLeftToRightWithoutOverlaps) {
  const std::vector<ReplaceCase> cases = {
      {"a.b.c", ".", ",", "a,b,c"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "", "x", "abc"},
      {"abc", "x", "y", "abc"},
      {"a'b", "'", "''", "a''b"},  // the replacement is not searched
                                   // again
      {"", "a", "b", ""},
      {"xyxy", "xy", "", ""},
  };
  for (const ReplaceCase& c : cases) {
    EXPECT_EQ(text::ReplaceAll(c.Text, c.From, c.To), c.Expected) << c.Text;
  }
}

// ---- charsets ----------------------------------------------------------------

struct BytesCase {
  std::string Bytes;
  std::string Text;
};

TEST(TextCharsets, BytesToTextAutoKeepsValidUtf8AndReadsOtherBytesAsLatin1) {
  const std::vector<BytesCase> cases = {
      {"", ""},
      {"plain", "plain"},
      {"\xC3\xA4", "ä"},
      {"\xE4", "ä"},
      {"M\xFCller \xC3\xA4", "Müller ä"},
      {"\xE2\x82\xAC", "€"},
      {"\xF0\x9F\x98\x80", "\U0001F600"},
      {"\xC0\x80", "\u00C0\u0080"},                      // overlong form
      {"\xED\xA0\x80", "\u00ED\u00A0\u0080"},            // surrogate
      {"\xF4\x90\x80\x80", "\u00F4\u0090\u0080\u0080"},  // beyond U+10FFFF
      {"\xE2\x82", "\u00E2\u0082"},                      // cut short at the end
      {"\xE2\x82x", "\u00E2\u0082x"},                    // cut short inside
      {"\x80", "\u0080"},                                // lone continuation byte
  };
  for (const BytesCase& c : cases) EXPECT_EQ(text::BytesToTextAuto(c.Bytes), c.Text) << c.Bytes;
}

TEST(TextCharsets, BytesToTextReplacingInvalidKeepsValidUtf8AndReplacesEveryOtherByte) {
  const std::vector<BytesCase> cases = {
      {"", ""},
      {"plain", "plain"},
      {"M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80", "Müller € \U0001F600"},
      {"M\xFCller", "M\uFFFDller"},
      {"\xC0\x80", "\uFFFD\uFFFD"},                      // overlong form
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xE2\x82", "\uFFFD\uFFFD"},                      // cut short at the end
      {"\xE2\x82x", "\uFFFD\uFFFDx"},                    // cut short inside
      {"\x80\xC3\xA4", "\uFFFDä"},                       // lone continuation byte
      {"\xEF\xBF\xBD", "\uFFFD"},                        // the replacement character itself
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const BytesCase& c : cases) {
    EXPECT_EQ(text::BytesToTextReplacingInvalid(c.Bytes), c.Text) << c.Bytes;
  }
}

TEST(TextCharsets, Latin1RoundTripKeepsEveryByte) {
  std::string allBytes;
  for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
  const std::string asText = text::Latin1ToUtf8(allBytes);
  EXPECT_EQ(text::BytesToTextAuto(asText), asText);
  EXPECT_EQ(text::Utf8ToLatin1(asText), allBytes);
}

TEST(TextCharsets, Utf8ToLatin1ReplacesWhatLatin1Lacks) {
  EXPECT_EQ(text::Utf8ToLatin1("Grüße"),
            "Gr\xFC\xDF"
            "e");
  EXPECT_EQ(text::Utf8ToLatin1("5 €, Ω"), "5 ?, ?");
  EXPECT_EQ(text::Utf8ToLatin1("\U0001F600"), "?");
}

struct CharsetCase {
  std::string Charset;
  std::string Bytes;
  std::string Text;
};

TEST(TextCharsets, BytesToTextReadsNamedCharsets) {
  const std::vector<CharsetCase> cases = {
      {"UTF-8", "\xC3\xA4", "ä"},
      {"utf8", "\xC3\xA4", "ä"},
      {"utf-8", "\xE4", "ä"},  // not UTF-8 after all: read per byte
      {"ISO-8859-1", "\xE4\x80", "ä\u0080"},
      {"latin1", "\xE4", "ä"},
      {"windows-1252", "\x80 \xE4", "€ ä"},
      {"ISO-8859-15", "\xA4", "€"},
      {"UTF-16LE", std::string("A\0\xAC\x20", 4), "A€"},
      {"windows-1252", "a\x81z", "a?z"},  // a byte the charset leaves undefined
      {"no-such-charset", "\xC3\xA4\xE4", "ää"},
      {"", "\xE4", "ä"},
  };
  for (const CharsetCase& c : cases) {
    EXPECT_EQ(text::BytesToText(c.Bytes, c.Charset), c.Text) << c.Charset;
  }
}

TEST(TextCharsets, TextToBytesWritesNamedCharsets) {
  const std::vector<CharsetCase> cases = {
      {"utf-8", "\xC3\xA4", "ä"},
      {"Latin1", "\xE4?", "ä€"},
      {"windows-1252", "a?\x80z", "aΩ€z"},
      {"UTF-16LE", std::string("A\0\xAC\x20", 4), "A€"},
      {"no-such-charset", "\xC3\xA4", "ä"},
      // A stateful charset returns to its initial state at the end.
      {"ISO-2022-JP", "\x1B$BF|\x1B(B", "日"},
  };
  for (const CharsetCase& c : cases) {
    EXPECT_EQ(text::TextToBytes(c.Text, c.Charset), c.Bytes) << c.Charset;
  }
}

TEST(TextCharsets, ReplacementInTwoByteCharsetIsItselfTwoBytes) {
  EXPECT_EQ(text::TextToBytes("a\U0001F600b", "UCS-2LE"), std::string("a\0?\0b\0", 6));
}

// ---- URL coding, Base64, GUIDs -------------------------------------------------

struct PercentCase {
  std::string Input;
  bool PlusIsBlank;
  std::string Expected;
};

TEST(TextCoding, PercentDecodeTurnsEscapesIntoBytes) {
  const std::vector<PercentCase> cases = {
      {"", true, ""},         {"a%20b", false, "a b"},
      {"a+b", true, "a b"},   {"a+b", false, "a+b"},
      {"%2B", true, "+"},     {"%c3%A4", true, "\xC3\xA4"},
      {"%E4", true, "\xE4"},  {"%00", true, std::string(1, '\0')},
      {"100%", true, "100%"}, {"%4", true, "%4"},
      {"%4g", true, "%4g"},   {"%%41", true, "%A"},
      {"%25", true, "%"},     {"%2541", true, "%41"},  // decoded once only
  };
  for (const PercentCase& c : cases) {
    EXPECT_EQ(text::PercentDecode(c.Input, c.PlusIsBlank), c.Expected) << c.Input;
  }
}

TEST(TextCoding, Base64EncodeMatchesRfc4648Vectors) {
  const std::vector<BytesCase> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xFF", 2), "AP8="},
      {"\xFB\xFF\xBF", "+/+/"},
  };
  for (const BytesCase& c : cases) {
    EXPECT_EQ(text::Base64Encode(c.Bytes), c.Text) << c.Bytes;
    std::string appended = "before:";
    text::AppendBase64(appended, c.Bytes);
    EXPECT_EQ(appended, "before:" + c.Text) << c.Bytes;
  }
}

TEST(TextCoding, Base64EncodeWritesNoLineBreaks) {
  const std::string encoded = text::Base64Encode(std::string(1000, 'x'));
  EXPECT_EQ(encoded.size(), 1336u);
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
}

TEST(TextWithRoom, PrependFillsTheRoomFromItsEndAndMovesTheTextOnlyBeyondIt) {
  text::TextWithRoom text{.Buffer = "....text", .Start = 4};
  text.Prepend("(");
  EXPECT_EQ(text.Text(), "(text");
  EXPECT_EQ(text.Start, 3u);
  text.Prepend("cb");
  EXPECT_EQ(text.Text(), "cb(text");
  EXPECT_EQ(text.Buffer, ".cb(text");
  text.Prepend("longer");
  EXPECT_EQ(text.Text(), "longercb(text");
  EXPECT_EQ(text.Start, 0u);
  text.Prepend("");
  EXPECT_EQ(text.Buffer, "longercb(text");
}

// "{", 8-4-4-4-12 upper-case hex digits, "}".
bool HasRegistryGuidForm(const std::string& guid) {
  if (guid.size() != 38 || guid.front() != '{' || guid.back() != '}') return false;
  for (std::size_t i = 1; i < 37; ++i) {
    const char c = guid[i];
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

TEST(TextCoding, NewGuidTextHasRegistryFormAndIsNew) {
  const std::string first = text::NewGuidText();
  const std::string second = text::NewGuidText();
  EXPECT_TRUE(HasRegistryGuidForm(first)) << first;
  EXPECT_TRUE(HasRegistryGuidForm(second)) << second;
  EXPECT_NE(first, second);
}

// ---- a list of texts -------------------------------------------------------------

text::StringList ListOf(std::vector<std::string> items, bool caseSensitive = false) {
  text::StringList list;
  list.Items = std::move(items);
  list.CaseSensitive = caseSensitive;
  return list;
}

TEST(TextStringList, IndexOfNameFindsFirstEntryWithThatName) {
  const text::StringList list = ListOf({"flag", "M=abc", "m=xyz", "=empty", "Ä=1", "x==y"});
  EXPECT_EQ(list.IndexOfName("m"), 1);
  EXPECT_EQ(list.IndexOfName("M"), 1);
  EXPECT_EQ(list.IndexOfName("flag"), -1);  // no "=", no name
  EXPECT_EQ(list.IndexOfName(""), 3);
  EXPECT_EQ(list.IndexOfName("ä"), 4);
  EXPECT_EQ(list.IndexOfName("x"), 5);
  EXPECT_EQ(list.IndexOfName("missing"), -1);

  const text::StringList sensitive = ListOf({"M=abc", "m=xyz"}, true);
  EXPECT_EQ(sensitive.IndexOfName("m"), 1);
  EXPECT_EQ(sensitive.IndexOfName("M"), 0);
}

TEST(TextStringList, ValueFromIndexTakesTextAfterFirstEquals) {
  const text::StringList list = ListOf({"a=1", "b=x=y", "c=", "flag"});
  EXPECT_EQ(list.ValueFromIndex(0), "1");
  EXPECT_EQ(list.ValueFromIndex(1), "x=y");
  EXPECT_EQ(list.ValueFromIndex(2), "");
  EXPECT_EQ(list.ValueFromIndex(3), "flag");
  EXPECT_EQ(list.ValueFromIndex(-1), "");
  EXPECT_THROW(list.ValueFromIndex(4), std::out_of_range);
}

TEST(TextStringList, TextEndsEveryLineWithCrLf) {
  EXPECT_EQ(ListOf({}).Text(), "");
  EXPECT_EQ(ListOf({"a=1", ""}).Text(), "a=1\r\n\r\n");
}

TEST(TextStringList, AddStringsAppendsInOrderAlsoFromItself) {
  text::StringList list = ListOf({"a", "b"});
  list.AddStrings(ListOf({"c"}));
  list.AddStrings(list);
  EXPECT_EQ(list.Items, (std::vector<std::string>{"a", "b", "c", "a", "b", "c"}));
}

// ---- the date-time value -----------------------------------------------------------

struct DateCase {
  int Year, Month, Day;
  double Expected;
  int DayOfWeek;
};

TEST(TextDateTime, EncodeDateCountsDaysFromDecember30th1899) {
  const std::vector<DateCase> cases = {
      {1899, 12, 30, 0, 7},       {1899, 12, 29, -1, 6},   {1900, 1, 1, 2, 2},
      {2024, 2, 18, 45340, 1},    {2024, 2, 29, 45351, 5}, {1, 1, 1, -693593, 2},
      {9999, 12, 31, 2958465, 6},
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(text::EncodeDate(c.Year, c.Month, c.Day), c.Expected) << c.Year << "-" << c.Month;
    const text::DateTimeParts parts = text::DecodeDateTime(c.Expected);
    EXPECT_EQ(parts.Year, c.Year);
    EXPECT_EQ(parts.Month, c.Month);
    EXPECT_EQ(parts.Day, c.Day);
    EXPECT_EQ(parts.DayOfWeek, c.DayOfWeek) << c.Year << "-" << c.Month << "-" << c.Day;
  }
}

struct ValidDateCase {
  int Year, Month, Day;
  bool Valid;
};

TEST(TextDateTime, IsValidDateKnowsLeapYearsAndLimits) {
  const std::vector<ValidDateCase> cases = {
      {2024, 2, 29, true},  {2023, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},
      {2024, 4, 31, false}, {2024, 12, 31, true}, {2024, 13, 1, false}, {2024, 0, 1, false},
      {2024, 1, 0, false},  {0, 1, 1, false},     {1, 1, 1, true},      {9999, 12, 31, true},
      {10000, 1, 1, false},
  };
  for (const ValidDateCase& c : cases) {
    EXPECT_EQ(text::IsValidDate(c.Year, c.Month, c.Day), c.Valid)
        << c.Year << "-" << c.Month << "-" << c.Day;
    if (!c.Valid) {
      EXPECT_THROW(text::EncodeDate(c.Year, c.Month, c.Day), std::invalid_argument);
    }
  }
}

TEST(TextDateTime, EncodeTimeIsFractionOfDayAndRefusesImpossibleTimes) {
  EXPECT_EQ(text::EncodeTime(0, 0, 0, 0), 0.0);
  EXPECT_EQ(text::EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_EQ(text::EncodeTime(6, 0, 0, 0), 0.25);
  EXPECT_THROW(text::EncodeTime(24, 0, 0, 0), std::invalid_argument);
  EXPECT_THROW(text::EncodeTime(0, 60, 0, 0), std::invalid_argument);
  EXPECT_THROW(text::EncodeTime(0, 0, 60, 0), std::invalid_argument);
  EXPECT_THROW(text::EncodeTime(0, 0, 0, 1000), std::invalid_argument);
  EXPECT_THROW(text::EncodeTime(-1, 0, 0, 0), std::invalid_argument);
}

struct DateTimeCase {
  int Year, Month, Day, Hour, Minute, Second, Millisecond;
};

TEST(TextDateTime, DecodeGivesBackEveryEncodedPartToTheMillisecond) {
  const std::vector<DateTimeCase> cases = {
      {2024, 2, 18, 10, 30, 0, 0}, {2024, 2, 18, 23, 59, 59, 999}, {1899, 12, 30, 0, 0, 0, 1},
      {1899, 12, 29, 6, 0, 0, 0},  {1850, 7, 4, 18, 15, 30, 250},  {9999, 12, 31, 23, 59, 59, 999},
      {2038, 1, 19, 3, 14, 7, 0},
  };
  for (const DateTimeCase& c : cases) {
    const text::TDateTime value =
        text::EncodeDateTime(c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second, c.Millisecond);
    const text::DateTimeParts parts = text::DecodeDateTime(value);
    EXPECT_EQ(parts.Year, c.Year);
    EXPECT_EQ(parts.Month, c.Month);
    EXPECT_EQ(parts.Day, c.Day);
    EXPECT_EQ(parts.Hour, c.Hour);
    EXPECT_EQ(parts.Minute, c.Minute);
    EXPECT_EQ(parts.Second, c.Second);
    EXPECT_EQ(parts.Millisecond, c.Millisecond) << c.Year << "-" << c.Month << "-" << c.Day;
  }
}

TEST(TextDateTime, ValuesBeforeTheOriginCountTheTimeForwardFromMidnight) {
  EXPECT_EQ(text::EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  const text::DateTimeParts parts = text::DecodeDateTime(-0.25);
  EXPECT_EQ(parts.Day, 30);
  EXPECT_EQ(parts.Hour, 6);
}

TEST(TextDateTime, DecodeRefusesValuesOutsideTheCalendar) {
  EXPECT_THROW(text::DecodeDateTime(3e6), std::out_of_range);
  EXPECT_THROW(text::DecodeDateTime(-7e5), std::out_of_range);
  EXPECT_THROW(text::DecodeDateTime(std::nan("")), std::out_of_range);
}

TEST(TextDateTime, MilliSecondsBetweenIsWholeAndWithoutDirection) {
  const text::TDateTime start = text::EncodeDateTime(2024, 2, 18, 10, 30, 0, 0);
  const text::TDateTime later = text::EncodeDateTime(2024, 2, 18, 10, 30, 1, 500);
  EXPECT_EQ(text::MilliSecondsBetween(start, later), 1500);
  EXPECT_EQ(text::MilliSecondsBetween(later, start), 1500);
  EXPECT_EQ(text::MilliSecondsBetween(start, start), 0);
  EXPECT_EQ(text::MilliSecondsBetween(start, start + 1), 86400000);
  // Binary fractions of a millisecond must not lose one.
  EXPECT_EQ(text::MilliSecondsBetween(0, text::EncodeTime(0, 0, 0, 1) * 3), 3);
}

TEST(TextDateTime, NowIsTheLocalTime) {
  const std::time_t before = std::time(nullptr);
  const text::DateTimeParts now = text::DecodeDateTime(text::Now());
  std::tm local{};
  localtime_r(&before, &local);
  const text::TDateTime expected =
      text::EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, local.tm_sec, 0);
  const text::TDateTime actual = text::EncodeDateTime(now.Year, now.Month, now.Day, now.Hour,
                                                      now.Minute, now.Second, now.Millisecond);
  EXPECT_LT(text::MilliSecondsBetween(expected, actual), 5000);
}

}  // namespace
