// UTF-8 sequences, shared by the text layer's own files; not part of its contract.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text::utf8 {

// Length of the valid UTF-8 sequence that begins at `at` (shortest form, no surrogates,
// at most U+10FFFF), or 0 when the bytes there form none.
std::size_t SequenceLength(std::string_view bytes, std::size_t at);

struct Character {
  char32_t Code;
  std::size_t Length;  // bytes taken from the text
};

// The character at `at`; a byte that begins no valid sequence stands for its Latin-1
// character, so that every text can be walked.
Character CharacterAt(std::string_view text, std::size_t at);

void Append(std::string& out, char32_t code);

}  // namespace platform::text::utf8
