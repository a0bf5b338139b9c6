/*
 * Matches looks against a style sheet's styles and adds any look that none of them has. FindOrAdd
 * compares with SameLook, which ignores the style name, and returns the first match. When nothing
 * matches it appends the look, naming it with DescribeLook if it has no name.
 */
#include "platform/rtf/Rtf.h"

namespace platform::rtf {

namespace {

// A name that says what an added style looks like, e.g. "Arial 10 bold italic".
std::string DescribeLook(const TextStyle& look) {
  // Colour and the Unicode flag are not part of the name, so added looks that differ only in these
  // get the same name.
  std::string name = look.FontName + " " + std::to_string(look.Size);
  if (look.Bold) name += " bold";
  if (look.Italic) name += " italic";
  if (look.Underline) name += " underlined";
  if (look.Jump) name += " link";
  return name;
}

std::string DescribeLook(const ParaStyle& look) {
  static const char* const kAlignmentNames[] = {"left", "centred", "right", "justified"};
  std::string name = std::string("Paragraph ") + kAlignmentNames[static_cast<int>(look.Align)];
  if (look.LeftIndent != 0) name += " indent " + std::to_string(look.LeftIndent);
  if (look.FirstIndent != 0) name += " first line " + std::to_string(look.FirstIndent);
  return name;
}

template <typename Style>
int FindOrAdd(std::vector<Style>& styles, const Style& look) {
  for (std::size_t index = 0; index < styles.size(); ++index) {
    // Linear scan; the first matching index is returned even when later styles share the look.
    if (styles[index].SameLook(look)) return static_cast<int>(index);
  }
  Style added = look;
  // A name the look already has is kept; only an empty name is replaced by the description.
  if (added.StyleName.empty()) added.StyleName = DescribeLook(look);
  styles.push_back(std::move(added));
  return static_cast<int>(styles.size() - 1);
}

}  // namespace

bool TextStyle::SameLook(const TextStyle& other) const {
  return FontName == other.FontName && Size == other.Size && Bold == other.Bold &&
         Italic == other.Italic && Underline == other.Underline && Color == other.Color &&
         Jump == other.Jump && Unicode == other.Unicode;
}

bool ParaStyle::SameLook(const ParaStyle& other) const {
  return Align == other.Align && LeftIndent == other.LeftIndent && FirstIndent == other.FirstIndent;
}

int StyleSheet::FindOrAddTextStyle(const TextStyle& look) {
  return FindOrAdd(TextStyles, look);
}

int StyleSheet::FindOrAddParaStyle(const ParaStyle& look) {
  return FindOrAdd(ParaStyles, look);
}

}  // namespace platform::rtf
