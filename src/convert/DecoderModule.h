// The data module an upload route makes for each upload: it holds the MIME part decoder
// that ExtractUploadedFile reads the body with, and nothing else.
#pragma once

#include "platform/mime/Mime.h"

struct TDecoderModule {
  platform::mime::MessageDecoderMIME decoder;
};
