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

#include <cstdint>

namespace kv::launcher {

// The kernel library's one export that the launcher calls, and the number it
// passes: the export answers with the runtime entry, which takes the
// program image's address.
inline constexpr char kGetNewSockExport[] = "GetNewSock";
inline constexpr std::uint32_t kGetNewSockArgument = 1000;

inline constexpr char16_t kVerifiedLibrariesVariable[] = u"KV_VERIFIED_LIBRARIES";
inline constexpr char16_t kVerifiedSeparator = u'|';

}  // namespace kv::launcher
