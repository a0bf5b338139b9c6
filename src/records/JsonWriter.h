// The JSON text of the system's answers, written straight into one string as the values
// come, so that a large export needs no tree and no second copy.
//
// The rules of the text:
// - compact: no blank and no line break anywhere;
// - an object is "{", its members separated by ",", "}"; a member is its name as a
//   string, ":" and its value; an array is "[", its elements separated by ",", "]";
// - a string is written between double quotes; a double quote and a backslash get a
//   backslash before them, every other control character below U+0020 becomes a
//   "\u00XX" escape (so the text stays valid JSON), everything else is written as it
//   is (characters beyond ASCII as their UTF-8 bytes);
// - an integer is written in decimal with "-" when negative;
// - a floating-point number is written with at most 15 significant digits, "." as the
//   decimal point, no trailing zeros and no point when whole (2.5, 3, 0.1, -12.75),
//   in exponent form when it needs more than 15 digits before the point or is very
//   small (1E20, 1.5E-7); NaN and the infinities, which JSON cannot hold, as null;
// - true and false as true and false.
//
// The caller keeps the nesting right (every Begin has its End, a member name before
// each value inside an object); the writer adds the separators.
//
// A writer may keep room in front of its text: a beginning that depends on what follows
// (a count of the records) is then written last, and what the caller puts around the text
// (a callback's name) goes there too, so that a large text never moves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/Text.h"

class JsonWriter {
 public:
  // A point to come back to, with everything written after it undone.
  struct Mark {
    std::size_t Length;
    std::size_t Depth;
    bool HadElement;
    bool AfterName;
  };

  explicit JsonWriter(std::size_t roomInFront = 0);

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The name of the next member of the open object.
  void Name(std::string_view name);
  // The same with the name given as a JSON string already (JsonQuote), for names that
  // recur in every record.
  void QuotedName(std::string_view quotedName);

  void String(std::string_view value);
  void Integer(std::int64_t value);
  void Number(double value);
  void Boolean(bool value);
  // A string of the Base64 text of the bytes.
  void Base64(std::string_view bytes);

  // Room for a text of this many bytes, so that a large text grows without being copied.
  void Reserve(std::size_t bytes) { text_.Buffer.reserve(text_.Start + bytes); }

  Mark Here() const;
  void Rewind(const Mark& mark);

  // Replaces the first `length` bytes of the text by `text`, which may be longer by what
  // the room in front holds (beyond it, the text moves once). Marks taken before no longer
  // hold.
  void ReplaceFront(std::size_t length, std::string_view text);

  std::string_view Text() const { return text_.Text(); }
  // The text, handed over without a copy when the writer kept no room; the writer is
  // empty afterwards.
  std::string Take();
  // The text with the room left in front of it, handed over without a copy.
  platform::text::TextWithRoom TakeWithRoom();

 private:
  // The separator before a value: "," unless it is the first of its container or
  // follows a member name.
  void BeforeValue();
  void Begin(char bracket);
  void End(char bracket);

  platform::text::TextWithRoom text_;
  // Per open container: whether it already holds an element.
  std::vector<bool> hasElement_;
  bool afterName_ = false;
};

// A floating-point number in the writer's number form ("2.5", "1E20", "1.5E-7").
std::string JsonNumberText(double value);
