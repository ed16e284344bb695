// kvtool forms transfers --lines: one line per display label that the
// display fill writes, as the routines' own tables list them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/handlers.h"
#include "tools/command.h"

namespace kv::tool {
namespace {

std::vector<std::string> transfer_lines() {
  const char* argv[] = {"kvtool", "forms", "transfers", "--lines"};
  constexpr AddGroup kForms[] = {add_forms_commands};
  ::testing::internal::CaptureStdout();
  const int rc = run_kvtool(kForms, argv);
  std::istringstream out(::testing::internal::GetCapturedStdout());
  EXPECT_EQ(rc, 0);
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

std::string joined(std::initializer_list<std::string_view> fields) {
  std::string line;
  for (auto f : fields) line += (line.empty() ? "" : "\t") + std::string(f);
  return line;
}

TEST(FormsTransfersLines, ListEveryTransferThenEveryLiveValueWithTheirFieldsInOrder) {
  const auto lines = transfer_lines();
  const auto transfers = handlers::field_transfers();
  const auto live = handlers::live_fields();
  ASSERT_EQ(lines.size(), transfers.size() + live.size());
  // The editor's name field fills the first label, by its text.
  EXPECT_EQ(lines[0], "transfer\t编辑框1\t透明标签1\ttext");
  std::size_t i = 0;
  for (const auto& t : transfers) {
    const char* property = t.property == abi::Property::kText ? "text" : "combo_text";
    EXPECT_EQ(lines[i++], joined({"transfer", t.source, t.target, property})) << t.source;
  }
  const char* measurements[] = {"clock", "system_width", "level2_size"};
  for (const auto& f : live) {
    EXPECT_EQ(lines[i++], joined({"live", f.editor_text, f.target, f.check_box,
                                  measurements[static_cast<int>(f.measurement)], f.suffix_label}))
        << f.editor_text;
  }
  // A shell splits the lines at tabs, which joins empty fields: none is empty.
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("\t\t"), std::string::npos) << line;
    EXPECT_NE(line.back(), '\t') << line;
  }
}

}  // namespace
}  // namespace kv::tool
