// What the launcher hands the runtime beside the program image's address:
// the folder whose libraries it verified and holds, and their names. It
// lies in the process's environment, set just before the kernel library is
// loaded, as UTF-16:
//
//   <folder, with its trailing backslash>|<library name>|<library name>...
//
// '|' cannot occur in a Windows path. The runtime loads no other library
// of its own.
#pragma once

namespace kv::launcher {

inline constexpr char16_t kVerifiedLibrariesVariable[] = u"KV_VERIFIED_LIBRARIES";
inline constexpr char16_t kVerifiedSeparator = u'|';

}  // namespace kv::launcher
