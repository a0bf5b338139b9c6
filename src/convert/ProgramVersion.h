// The program's own version information: what a Windows build would carry in its
// version resource. The one place to change when a release is made.
#pragma once

namespace program_version {

inline constexpr const char* CompanyName = "Zelmware";
inline constexpr const char* FileDescription = "MORX Kestrix Server";
inline constexpr const char* FileVersion = "1.0.0.0";
inline constexpr const char* InternalName = "KestrixServer";
inline constexpr const char* LegalCopyright = "Copyright (C) Zelmware";
inline constexpr const char* LegalTrademarks = "";
inline constexpr const char* OriginalFilename = "kestrix-server";
inline constexpr const char* ProductName = "MORX Kestrix";
inline constexpr const char* ProductVersion = "1.0.0.0";
inline constexpr const char* Comments = "";
#ifdef NDEBUG
inline constexpr const char* Flags = "";
#else
inline constexpr const char* Flags = " debug";
#endif

}  // namespace program_version
