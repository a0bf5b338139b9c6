// Memo texts with HTML tags become pango markup that pango always accepts.
#include "platform/report/drawing/HtmlTags.h"

#include <gtest/gtest.h>
#include <pango/pango.h>

#include <string>

using platform::report::PangoMarkupFromHtmlTags;

namespace {

bool PangoAccepts(const std::string& markup) {
  return pango_parse_markup(markup.c_str(), static_cast<int>(markup.size()), 0, nullptr, nullptr,
                            nullptr, nullptr);
}

TEST(HtmlTagsTest, HonouredTagsBecomeMarkupAndEverythingElseStaysText) {
  const struct {
    const char* Html;
    const char* Markup;
  } cases[] = {
      {"plain", "plain"},
      {"<b>fett</b> und <i>kursiv</i>", "<b>fett</b> und <i>kursiv</i>"},
      {"<B>Groß</B><U>u</U><S>s</S>", "<b>Groß</b><u>u</u><s>s</s>"},
      {"H<sub>2</sub>O m<sup>2</sup>", "H<sub>2</sub>O m<sup>2</sup>"},
      {"eins<br>zwei<br/>drei", "eins\nzwei\ndrei"},
      {"<font color=\"#FF0000\">rot</font>", "<span foreground=\"#FF0000\">rot</span>"},
      {"<font color=blue>blau</font>", "<span foreground=\"blue\">blau</span>"},
      {"<font color=\"nocolour\">x</font>", "<span>x</span>"},
      // Text that only looks like markup, and markup's own special characters.
      {"a < b && c > d", "a &lt; b &amp;&amp; c &gt; d"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"<bold>x</bold>", "&lt;bold&gt;x&lt;/bold&gt;"},
      {"<b", "&lt;b"},
      {"<span foreground=\"red\">x</span>", "&lt;span foreground=\"red\"&gt;x&lt;/span&gt;"},
      // Unbalanced tags still give well-formed markup.
      {"<b>offen", "<b>offen</b>"},
      {"zu</b>", "zu"},
      {"<b>1<i>2</b>3</i>", "<b>1<i>2</i></b><i>3</i>"},
  };
  for (const auto& c : cases) {
    const std::string markup = PangoMarkupFromHtmlTags(c.Html);
    EXPECT_EQ(markup, c.Markup) << c.Html;
    EXPECT_TRUE(PangoAccepts(markup)) << c.Html << " -> " << markup;
  }
}

}  // namespace
