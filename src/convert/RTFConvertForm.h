// The components of one HTML-to-RTF conversion: an HTML view, a rich-text document with
// its style sheet, and the importer that carries the view's document over. Every
// conversion builds its own set and frees it, so the styles that an import adds never
// reach another conversion.
#pragma once

#include "platform/rtf/Rtf.h"

class TfrmRTFConvert {
 public:
  TfrmRTFConvert();
  TfrmRTFConvert(const TfrmRTFConvert&) = delete;
  TfrmRTFConvert& operator=(const TfrmRTFConvert&) = delete;

  platform::rtf::RichText richView;
  platform::rtf::HtmlView HtmlViewer1;
  platform::rtf::StyleSheet RVStyle1;
  platform::rtf::HtmlViewImporter hvi;
};
