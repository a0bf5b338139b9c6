#include <stdexcept>

#include "platform/text/Text.h"

namespace platform::text {

void StringList::AddStrings(const StringList& other) {
  if (&other == this) {
    const std::vector<std::string> copy = other.Items;
    Items.insert(Items.end(), copy.begin(), copy.end());
    return;
  }
  Items.insert(Items.end(), other.Items.begin(), other.Items.end());
}

int StringList::IndexOfName(std::string_view name) const {
  for (std::size_t index = 0; index < Items.size(); ++index) {
    const std::string_view item = Items[index];
    const std::size_t separator = item.find('=');
    if (separator == std::string_view::npos) continue;
    const std::string_view itemName = item.substr(0, separator);
    if (CaseSensitive ? itemName == name : SameText(itemName, name)) {
      return static_cast<int>(index);
    }
  }
  return -1;
}

std::string StringList::ValueFromIndex(int index) const {
  if (index < 0) return {};
  if (static_cast<std::size_t>(index) >= Items.size()) {
    throw std::out_of_range("list index out of bounds: " + std::to_string(index));
  }
  const std::string& item = Items[static_cast<std::size_t>(index)];
  const std::size_t separator = item.find('=');
  return separator == std::string::npos ? item : item.substr(separator + 1);
}

std::string StringList::Text() const {
  std::string text;
  for (const std::string& item : Items) {
    text += item;
    text += "\r\n";
  }
  return text;
}

}  // namespace platform::text
