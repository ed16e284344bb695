// Compiled code against the runtime's own services: the emulator supplies
// memory and the fake window system supplies windows, while commands,
// properties, blocks and events are the portable runtime's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/window_tables.h"
#include "codegen/routine_builder.h"
#include "image/forms/forms_gbk.h"
#include "tests/common/sample_program.h"
#include "tests/emu/fake_runtime.h"
#include "tests/runtime/fake_window_system.h"

namespace kv::emu {
namespace {

using codegen::RoutineBuilder;
using codegen::Word;
using ::testing::IsEmpty;

constexpr std::uint32_t kEditBox1 = 0x160124A0;
constexpr std::uint32_t kValueLabel1 = 0x16012425;

forms::FormSection real_forms() {
  std::ifstream in(KV_BACKGROUND_PNG, std::ios::binary);
  std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)), {});
  return window_tables::build_form_section(png, {}).value();  // bound below
}

// The sample program with two routines of this test: one opens the display
// window (command 0x320), the other copies the editor's name into the
// display's first value label, as a window-created handler would.
struct Program {
  SampleProgram sample;
  std::uint32_t open = 0, fill = 0;
};

Program build() {
  Program p;
  p.sample = build_sample_program([&](codegen::CodeBuilder& cb, const SampleConstants& c) {
    p.open = cb.offset();
    emit_open_window_routine(cb, c);

    RoutineBuilder fill(cb);
    const std::int32_t text = fill.declare_local();
    p.fill = fill.begin();
    fill.property_read(window_tables::kEditorForm, kEditBox1, abi::Property::kText);
    fill.store_eax(text);
    fill.property_write(window_tables::kDisplayForm, kValueLabel1, abi::Property::kText,
                        Word::from_local(text));
    fill.release_text(text);
    fill.end();
  });
  return p;
}

// The real forms, with their window-created handlers bound to this
// program's routines (the real handlers are not in the sample program).
forms::FormSection bound_forms(const Program& p) {
  forms::FormSection f = real_forms();
  for (auto& form : f.forms) {
    auto& window = form.units.front();
    for (auto& binding : window.events) {
      binding.handler = form.id == window_tables::kDisplayForm ? p.fill : p.sample.empty_routine;
    }
  }
  return f;
}

// The program loaded, with the runtime attached over the fake windows.
class RuntimeServicesInEmulator : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rt.load(p.sample.bytes).ok());
    runtime = &rt.attach_runtime(forms, windows);
  }

  const Program p = build();
  FakeRuntime rt;
  const forms::FormSection forms = bound_forms(p);
  runtime::testing::FakeWindowSystem windows;
  runtime::ProgramRuntime* runtime = nullptr;
};

TEST_F(RuntimeServicesInEmulator, OpenWindowCommandRunsTheFillHandlerNestedAndTextsComeBack) {
  runtime->start_window(window_tables::kEditorForm);
  const std::string name = forms::utf8_to_gbk("酷睿 i7-6700K").value();
  windows.find(kEditBox1)->text = name;

  auto run = rt.run_routine(p.open);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_THAT(rt.problems(), IsEmpty());
  EXPECT_EQ(runtime->open_forms(),
            (std::vector<std::uint32_t>{window_tables::kEditorForm, window_tables::kDisplayForm}));
  EXPECT_EQ(windows.find(kValueLabel1)->text, name);
  // The display was shown after its handler ran, and the handler's text was
  // released: nothing handed out is still live.
  EXPECT_TRUE(windows.windows.rbegin()->second.shown);
  EXPECT_EQ(runtime->live_blocks(), 0u);
  const auto releases = rt.calls_of(abi::Service::kRelease);
  EXPECT_EQ(releases.size(), 1u);
}

TEST_F(RuntimeServicesInEmulator, EntrySequenceRunsTheStartWindowAndTheLoopUntilTheUserCloses) {
  // The user closes the editor window.
  windows.user = {[&](runtime::EventSink&) { windows.destroy(windows.windows.begin()->first); }};

  auto run = rt.run_entry();
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(rt.exit_code(), std::optional<std::uint32_t>(0));
  EXPECT_THAT(rt.problems(), IsEmpty());
  EXPECT_TRUE(runtime->open_forms().empty());
  EXPECT_EQ(windows.log.back(), "run returned");
}

}  // namespace
}  // namespace kv::emu
