// Fuzz target: the launcher's main sequence with the input as its own
// executable file, against the in-memory system of the launcher tests.
// Besides crashes it stops on a leaked block or handle, a second message,
// or a file written anywhere but the extraction directory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/main_sequence.h"
#include "tests/common/fake_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kv::launcher::testing::FakeSystem sys;
  sys.put_file(sys.module_path, std::vector<std::uint8_t>(data, data + size));
  (void)kv::launcher::run_main_sequence(sys);
  if (sys.live_blocks() != 0 || sys.open_handles() != 0 || sys.messages.size() > 1) {
    __builtin_trap();
  }
  const std::string module = kv::launcher::testing::lower(sys.module_path);
  const std::string temp = kv::launcher::testing::lower(sys.temp);
  for (const auto& [key, file] : sys.files) {
    if (key == module) continue;
    // One plain name directly inside one folder directly inside the temporary folder.
    const std::string rest = key.substr(temp.size());
    if (key.rfind(temp, 0) != 0 || rest.find('\\') == std::string::npos ||
        rest.find('\\') != rest.rfind('\\')) {
      __builtin_trap();
    }
  }
  return 0;
}
