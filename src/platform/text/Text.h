// The text layer: what the system's code may rely on for text, bytes and dates.
//
// Text inside the program is UTF-8 in std::string. Where the system speaks of
// "8-bit text in the ANSI code page", that code page is UTF-8 here, so such
// conversions keep every character. Bytes that come from outside without a named
// charset are read per sequence: valid UTF-8 sequences as UTF-8, every other byte
// as one Latin-1 character.
//
// Date-times keep the classic form: a double counting days since 30 December 1899
// 00:00 local time, the time of day as its fraction; 0 is that origin.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::text {

// A short text in a buffer of its own (a number, a date: at most 40 characters), for
// writers of many values that should not allocate for each one.
struct ShortText {
  char Chars[40];
  std::size_t Length = 0;

  std::string_view View() const { return {Chars, Length}; }
  void Append(std::string_view part) { Length += part.copy(Chars + Length, part.size()); }
};

// A text with room kept in front of it: what goes before a large text and is known only
// once the text is written (a count of what it holds, a wrapper around it) is put into the
// room, so that the text never moves.
struct TextWithRoom {
  std::string Buffer;     // the room, then the text
  std::size_t Start = 0;  // where the text begins in Buffer

  std::string_view Text() const { return std::string_view(Buffer).substr(Start); }
  // Puts front just before the text: into the room, or where the room is too small, in
  // front of the whole buffer (which moves the text once).
  void Prepend(std::string_view front);
};

// ---- characters and case ----------------------------------------------------

// Blanks and control characters (every code unit up to U+0020) removed from both ends.
std::string Trim(std::string_view text);
// The same, as a view into text.
std::string_view TrimmedView(std::string_view text);
// Lower and upper case of every letter (full Unicode, through the C.UTF-8 rules).
std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);
// Equality without regard to case.
bool SameText(std::string_view a, std::string_view b);
// The value a name stands for in a table of names (compared without regard to case); none
// for a name the table lacks.
template <typename Names>
auto ValueNamed(const Names& names, std::string_view name)
    -> std::optional<std::remove_cvref_t<decltype(std::begin(names)->second)>> {
  for (const auto& [known, value] : names) {
    if (SameText(known, name)) return value;
  }
  return std::nullopt;
}
// Ordering without regard to case (<0, 0, >0), as Windows lists registry keys.
int CompareText(std::string_view a, std::string_view b);
bool StartsWith(std::string_view text, std::string_view prefix);
bool StartsWithText(std::string_view text, std::string_view prefix);  // without regard to case
// The parts joined, the separator between each two.
std::string Join(const std::vector<std::string>& parts, std::string_view separator);
// The text without any of the characters (bytes) in `removed`.
std::string WithoutCharacters(std::string_view text, std::string_view removed);
// Every occurrence of `from` (left to right, no overlaps) replaced by `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// ---- charsets ----------------------------------------------------------------

// Bytes read without a named charset: valid UTF-8 sequences as UTF-8, other bytes as Latin-1.
std::string BytesToTextAuto(std::string_view bytes);
// Bytes read as UTF-8: valid sequences kept, every other byte becomes U+FFFD.
std::string BytesToTextReplacingInvalid(std::string_view bytes);
// One character per byte (Latin-1).
std::string Latin1ToUtf8(std::string_view bytes);
// The character (at most U+10FFFF, no surrogate) appended as UTF-8.
void AppendUtf8(std::string& text, char32_t code);
// One byte per character; characters above U+00FF become "?".
std::string Utf8ToLatin1(std::string_view text);
// Bytes in the named charset (any name iconv knows; UTF-8 and Latin-1 without iconv).
// An unknown or empty charset name reads as BytesToTextAuto.
std::string BytesToText(std::string_view bytes, std::string_view charset);
// Text as bytes of the named charset; characters the charset lacks become "?".
// An unknown or empty charset name gives the UTF-8 bytes.
std::string TextToBytes(std::string_view text, std::string_view charset);

// ---- URL coding, Base64, GUIDs -------------------------------------------------

// Percent escapes turned into bytes ("%" without two hex digits stays as it is);
// with plusIsBlank, "+" becomes a blank. The result is bytes, not yet text.
std::string PercentDecode(std::string_view text, bool plusIsBlank);
// Two upper-case hexadecimal digits per byte.
std::string HexText(std::string_view bytes);
// Standard Base64 (RFC 4648 alphabet), "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// The same, appended to target.
void AppendBase64(std::string& target, std::string_view bytes);
// A text as a JSON string: in double quotes, with '"', '\' and control characters escaped.
std::string JsonQuote(std::string_view text);
// The same, appended to target.
void AppendJsonQuoted(std::string& target, std::string_view text);
// A new GUID in the registry form: "{", 8-4-4-4-12 upper-case hex digits, "}".
std::string NewGuidText();

// ---- a list of texts -------------------------------------------------------------

// An ordered list of texts, entries often "name=value". Names compare without regard
// to case unless CaseSensitive is set.
struct StringList {
  std::vector<std::string> Items;
  bool CaseSensitive = false;

  void Add(std::string item) { Items.push_back(std::move(item)); }
  void AddStrings(const StringList& other);
  void Clear() { Items.clear(); }
  std::size_t Count() const { return Items.size(); }
  // Index of the first entry with "=" whose text before the first "=" equals name; -1 if none.
  int IndexOfName(std::string_view name) const;
  // The text after the first "=" of entry index (the whole entry when it has none);
  // empty for a negative index (what IndexOfName gives for a missing name), and
  // std::out_of_range for an index behind the last entry.
  std::string ValueFromIndex(int index) const;
  // The entries joined, CR LF after every line, the last one included.
  std::string Text() const;
};

// ---- the date-time value -----------------------------------------------------------

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;

// Whether the date exists (year 1..9999).
bool IsValidDate(int year, int month, int day);
// Days since 30 December 1899 for a valid date; std::invalid_argument otherwise.
TDateTime EncodeDate(int year, int month, int day);
// The fraction of a day; std::invalid_argument for a time outside 00:00:00.000..23:59:59.999.
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
// Date and time of day as one value. Before the origin the value is negative while the
// time of day still counts forward from midnight (-1.25 is 29 December 1899 06:00), so
// the time of day is subtracted there.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond);
struct DateTimeParts {
  int Year, Month, Day, Hour, Minute, Second, Millisecond;
  int DayOfWeek;  // 1 = Sunday ... 7 = Saturday
};
// The parts of a value, rounded to the nearest millisecond; std::out_of_range outside
// the years 1..9999.
DateTimeParts DecodeDateTime(TDateTime value);
// The current local time.
TDateTime Now();
// Distance between two date-times in whole milliseconds, without regard to direction.
std::int64_t MilliSecondsBetween(TDateTime a, TDateTime b);

// ---- the regional settings (German conventions) -----------------------------------

// "dd.mm.yyyy".
std::string DateToStr(TDateTime value);
// "hh:nn:ss".
std::string TimeToStr(TDateTime value);
// Date, blank, time; the time is left out at midnight.
std::string DateTimeToStr(TDateTime value);
// The shortest text of at most 15 significant digits, decimal comma, no thousands
// separator; very large and very small values as "1,5E20" and "1E-5".
std::string FloatToStr(double value);
// The same text with the given decimal point instead of the comma.
ShortText FloatText(double value, char decimalPoint = ',');
// A date-time text read back: "dd.mm.yyyy", "yyyy-mm-dd", either followed by a time
// "hh:nn[:ss[.fff]]", or a time alone. A two-digit year ("dd.mm.yy") lies within fifty
// years of the current one. False for a text that does not read.
bool TryStrToDateTime(std::string_view text, TDateTime& value);
// A number with decimal comma or point; false for a text that does not read.
bool TryStrToFloat(std::string_view text, double& value);
// A text read as a 32-bit integer: leading blanks, one "+" or "-", then decimal digits, or
// hexadecimal digits after "$", "x" or "0x". Anything else, also a value beyond 32 bits,
// gives defaultValue.
int StrToIntDef(std::string_view text, int defaultValue);
// A setting of the environment as a positive number, read as StrToIntDef reads it;
// fallback when the variable is unset, empty, not a number, zero or negative.
int PositiveIntFromEnvironment(const char* name, int fallback);

}  // namespace platform::text
