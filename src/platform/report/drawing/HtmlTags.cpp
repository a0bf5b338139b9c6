#include "platform/report/drawing/HtmlTags.h"

#include <pango/pango.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/text/Text.h"

namespace platform::report {
namespace {

struct Tag {
  std::string Name;  // lower case
  bool Closing = false;
  std::string Color;  // <font color>, as pango reads it; empty when missing or unreadable
};

bool IsTagLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The value of color=..., quoted or not.
std::string ColorAttribute(std::string_view attributes) {
  const std::string lower = text::LowerCase(attributes);
  const std::size_t at = lower.find("color");
  if (at == std::string::npos) return {};
  std::size_t position = lower.find_first_not_of(' ', at + 5);
  if (position == std::string::npos || lower[position] != '=') return {};
  position = lower.find_first_not_of(' ', position + 1);
  if (position == std::string::npos) return {};
  std::string value;
  if (lower[position] == '"' || lower[position] == '\'') {
    const std::size_t end = lower.find(lower[position], position + 1);
    if (end == std::string::npos) return {};
    value = std::string(attributes.substr(position + 1, end - position - 1));
  } else {
    const std::size_t end = lower.find(' ', position);
    value = std::string(attributes.substr(position, end - position));
  }
  PangoColor parsed;
  return pango_color_parse(&parsed, value.c_str()) ? value : std::string();
}

// The tag in "<...>" (without the brackets), when it is one of the honoured ones.
std::optional<Tag> ReadTag(std::string_view inside) {
  Tag tag;
  if (!inside.empty() && inside.front() == '/') {
    tag.Closing = true;
    inside.remove_prefix(1);
  }
  const std::size_t nameEnd =
      std::find_if_not(inside.begin(), inside.end(), IsTagLetter) - inside.begin();
  tag.Name = text::LowerCase(inside.substr(0, nameEnd));
  const std::string_view rest = inside.substr(nameEnd);
  static constexpr std::string_view kHonoured[] = {"b", "i", "u", "s", "sub", "sup", "font", "br"};
  if (std::find(std::begin(kHonoured), std::end(kHonoured), tag.Name) == std::end(kHonoured)) {
    return std::nullopt;
  }
  if (!rest.empty() && rest.front() != ' ' && rest.front() != '/') return std::nullopt;
  if (tag.Name == "font" && !tag.Closing) tag.Color = ColorAttribute(rest);
  return tag;
}

void AppendEscaped(std::string& markup, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        markup += "&amp;";
        break;
      case '<':
        markup += "&lt;";
        break;
      case '>':
        markup += "&gt;";
        break;
      default:
        markup += c;
    }
  }
}

std::string OpeningMarkup(const Tag& tag) {
  if (tag.Name != "font") return "<" + tag.Name + ">";
  return tag.Color.empty() ? "<span>" : "<span foreground=\"" + tag.Color + "\">";
}

std::string ClosingMarkup(const Tag& tag) {
  return tag.Name == "font" ? "</span>" : "</" + tag.Name + ">";
}

}  // namespace

std::string PangoMarkupFromHtmlTags(std::string_view text) {
  std::string markup;
  std::vector<Tag> open;
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t tagStart = text.find('<', position);
    AppendEscaped(markup, text.substr(position, tagStart - position));
    if (tagStart == std::string_view::npos) break;
    const std::size_t tagEnd = text.find('>', tagStart);
    const std::optional<Tag> tag = tagEnd == std::string_view::npos
                                       ? std::nullopt
                                       : ReadTag(text.substr(tagStart + 1, tagEnd - tagStart - 1));
    if (!tag) {
      markup += "&lt;";
      position = tagStart + 1;
      continue;
    }
    position = tagEnd + 1;
    if (tag->Name == "br") {
      markup += '\n';
    } else if (!tag->Closing) {
      markup += OpeningMarkup(*tag);
      open.push_back(*tag);
    } else {
      const auto match = std::find_if(open.rbegin(), open.rend(),
                                      [&](const Tag& o) { return o.Name == tag->Name; });
      if (match == open.rend()) continue;
      const std::size_t index = open.size() - 1 - (match - open.rbegin());
      for (std::size_t i = open.size(); i-- > index;) markup += ClosingMarkup(open[i]);
      for (std::size_t i = index + 1; i < open.size(); ++i) markup += OpeningMarkup(open[i]);
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(index));
    }
  }
  for (std::size_t i = open.size(); i-- > 0;) markup += ClosingMarkup(open[i]);
  return markup;
}

}  // namespace platform::report
