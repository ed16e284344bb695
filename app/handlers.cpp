// The program's routines, statement by statement. Every control is named
// as the window tables name it and every constant by its pool item, so the
// code and the data it reaches cannot drift apart.
#include "app/handlers.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/constants.h"
#include "app/logo_table.h"
#include "codegen/program_assembly.h"
#include "codegen/routine_builder.h"

namespace kv::handlers {
namespace {

using abi::Property;
using codegen::Argument;
using codegen::CodeBuilder;
using codegen::Imm32;
using codegen::Jump;
using codegen::Label;
using codegen::RoutineBuilder;
using codegen::Word;
using window_tables::kDisplayForm;
using window_tables::kEditorForm;
namespace x86 = codegen::x86;

constexpr std::uint32_t kLogoIndex = 0;  // var offset of the program's one global

// The display fill's transfers: every field of the window tables that is
// carried directly, in the order of its value label's number.
std::vector<Transfer> make_transfers() {
  std::vector<window_tables::EditorField> carried;
  for (const auto& f : window_tables::editor_fields()) {
    if (f.fill == window_tables::FieldFill::kTransfer) carried.push_back(f);
  }
  std::stable_sort(carried.begin(), carried.end(),
                   [](const auto& a, const auto& b) { return a.value_number < b.value_number; });
  std::vector<Transfer> transfers;
  for (const auto& f : carried) {
    const Property p = f.kind == forms::UnitType::kEditBox ? Property::kText : Property::kComboText;
    transfers.push_back({f.control, p, f.value_label});
  }
  return transfers;
}

const std::vector<Transfer>& transfers() {
  static const std::vector<Transfer> all = make_transfers();
  return all;
}

constexpr LiveField kLiveFields[] = {
    {"选择框1", Measurement::kClock, "标签1", "组合框24", "透明标签25"},
    {"选择框2", Measurement::kSystemWidth, "标签1", "组合框26", "透明标签27"},
    {"选择框4", Measurement::kLevel2Size, "标签2", "组合框9", "透明标签10"},
};

constexpr std::string_view kLogoLists[] = {"选择列表框1", "选择列表框2", "选择列表框3"};
constexpr std::string_view kLogoFrame = "图片框1";

// Looks up identifiers and const offsets; the first miss fails the build.
class Names {
 public:
  std::uint32_t control(std::uint32_t form, std::string_view name) {
    if (auto id = window_tables::control_identifier(form, name)) return *id;
    miss("no control " + std::string(name) + " in the window tables");
    return 0;
  }
  std::uint32_t constant(std::string_view item) {
    if (auto off = constants::const_offset(item)) return *off;
    miss("no constant " + std::string(item) + " in the pool");
    return 0;
  }
  const std::string& error() const { return error_; }
  void miss(std::string what) {
    if (error_.empty()) error_ = std::move(what);
  }

 private:
  std::string error_;
};

// The live values and the fields that the window tables mark as live must
// be the same: each live value's editor text is such a field with the live
// value's target as its value label, and each such field has a live value.
void check_live_fields(Names& n) {
  for (const auto& field : window_tables::editor_fields()) {
    if (field.fill != window_tables::FieldFill::kLive) continue;
    int uses = 0;
    for (const auto& f : kLiveFields) uses += f.editor_text == field.control ? 1 : 0;
    if (uses != 1)
      n.miss("the live field " + std::string(field.control) + " has not exactly one live value");
  }
  for (const auto& f : kLiveFields) {
    bool found = false;
    for (const auto& field : window_tables::editor_fields()) {
      found |= field.control == f.editor_text && field.fill == window_tables::FieldFill::kLive &&
               field.value_label == f.target;
    }
    if (!found) {
      n.miss("the live value into " + std::string(f.target) + " reads " +
             std::string(f.editor_text) + ", which is no live field with that value label");
    }
  }
}

struct Labels {
  Label empty, generate, display_fill, live_values, clock, system_width, level2_size;
};

// Start-up routine: calls the empty routine and returns 0.
void emit_startup(RoutineBuilder& r, const Labels& l) {
  r.begin();
  r.call(l.empty);
  r.code().mov(x86::eax, Imm32::number(0));
  r.return_from();
  r.end();
}

// One step of the logo index: when the global equals `when`, the position
// in `list` plus `base` (a double), truncated, becomes the logo index.
void emit_list_step(RoutineBuilder& r, Names& n, std::uint32_t when, std::string_view list,
                    std::string_view base, std::int32_t slot) {
  r.if_var_equals(kLogoIndex, when, Jump::kNear, [&] {
    r.property_read(kEditorForm, n.control(kEditorForm, list), Property::kCurrentItem);
    r.store_eax(slot);
    r.load_integer(slot);
    r.code().fadd_const(n.constant(base));
    r.truncate();
    r.code().store_var(kLogoIndex, x86::eax);
  });
}

// Generate handler (click on 按钮1): the ESC hint, the logo index from the
// three lists, then the display window.
void emit_generate(RoutineBuilder& r, Names& n) {
  const std::int32_t position = r.declare_slot();
  r.begin();
  const Argument hint[] = {
      Argument::text(Word::immediate(Imm32::const_address(n.constant(constants::kEscHint)))),
      Argument::integer(Word::number(0)), Argument::omitted_argument(),
      Argument::omitted_argument()};
  r.command(abi::kCommandMessageBox, hint);
  r.property_read(kEditorForm, n.control(kEditorForm, kLogoLists[0]), Property::kCurrentItem);
  r.code().store_var(kLogoIndex, x86::eax);
  // A none item gives the list's base: 0 from the first list, then the
  // second list's base from the second.
  emit_list_step(r, n, static_cast<std::uint32_t>(constants::list_base(0)), kLogoLists[1],
                 constants::kList2LogoBase, position);
  emit_list_step(r, n, static_cast<std::uint32_t>(constants::list_base(1)), kLogoLists[2],
                 constants::kList3LogoBase, position);
  const Argument open[] = {Argument::window(kDisplayForm, window_tables::kDisplayWindowUnit),
                           Argument::omitted_argument(), Argument::logical(true)};
  r.command(abi::kCommandOpenWindow, open);
  r.end();
}

// Display fill (event 0 of the display window): the logo picture, the
// field transfers through the one text local, then the live values.
void emit_display_fill(RoutineBuilder& r, Names& n, const Labels& l) {
  const std::int32_t text = r.declare_local();
  r.begin();
  const std::uint32_t frame = n.control(kDisplayForm, kLogoFrame);
  for (const auto& entry : constants::logo_table()) {
    r.if_var_equals(kLogoIndex, static_cast<std::uint32_t>(entry.logo_index), Jump::kShort, [&] {
      if (entry.picture == 0) return;  // a none item: the frame stays empty
      const std::uint32_t picture = n.constant(constants::picture_name(entry.picture));
      r.property_write(kDisplayForm, frame, Property::kPicture,
                       Word::immediate(Imm32::const_address(picture)));
    });
  }
  for (const auto& t : transfers()) {
    r.property_read(kEditorForm, n.control(kEditorForm, t.source), t.property);
    r.store_eax(text);
    r.property_write(kDisplayForm, n.control(kDisplayForm, t.target), Property::kText,
                     Word::from_local(text));
    r.release_text(text);
  }
  r.call(l.live_values);
  r.end();
}

Label measurement_label(const Labels& l, Measurement m) {
  switch (m) {
    case Measurement::kClock:
      return l.clock;
    case Measurement::kSystemWidth:
      return l.system_width;
    case Measurement::kLevel2Size:
      return l.level2_size;
  }
  return l.clock;
}

// Live-value routine: for each field, the measured number followed by its
// suffix label's caption when the box is checked, the editor's text when not.
void emit_live_values(RoutineBuilder& r, Names& n, const Labels& l) {
  const std::int32_t number = r.declare_local(), caption = r.declare_local(),
                     suffix = r.declare_local(), joined = r.declare_local(),
                     editor = r.declare_local();
  const std::uint32_t empty = n.constant(constants::kEmptyText);
  r.begin();
  for (const auto& f : kLiveFields) {
    const std::uint32_t check_box = n.control(kEditorForm, f.check_box);
    const std::uint32_t target = n.control(kDisplayForm, f.target);
    r.property_read(kEditorForm, check_box, Property::kChecked);
    r.if_eax_equals(1, Jump::kNear, [&] {
      r.call(measurement_label(l, f.measurement));
      const Argument as_number[] = {Argument::integer(Word::eax())};
      r.command(abi::kCommandToText, as_number);
      r.store_eax(number);
      r.property_read(kDisplayForm, n.control(kDisplayForm, f.suffix_label), Property::kText);
      r.store_eax(caption);
      const Argument as_text[] = {Argument::text(Word::text_or_empty(caption, empty))};
      r.command(abi::kCommandToText, as_text);
      r.store_eax(suffix);
      r.release_text(caption);
      const Word parts[] = {Word::from_local(number), Word::from_local(suffix)};
      r.join_texts(parts);
      r.store_eax(joined);
      r.release_text(number);
      r.release_text(suffix);
      r.property_write(kDisplayForm, target, Property::kText, Word::from_local(joined));
      r.release_text(joined);
    });
    r.property_read(kEditorForm, check_box, Property::kChecked);
    r.if_eax_equals(0, Jump::kNear, [&] {
      r.property_read(kEditorForm, n.control(kEditorForm, f.editor_text), Property::kComboText);
      r.store_eax(editor);
      r.property_write(kDisplayForm, target, Property::kText, Word::from_local(editor));
      r.release_text(editor);
    });
  }
  r.end();
}

// Clock measurement: time-stamp ticks over one second of the performance
// counter, divided by one million, truncated; EDX:EAX.
void emit_clock(RoutineBuilder& r, Names& n) {
  const std::int32_t start = r.declare_local(8), end = r.declare_local(8),
                     frequency = r.declare_local(8), deadline = r.declare_local(8),
                     current = r.declare_local(8);
  r.declare_balance_slot();
  r.begin();
  auto& a = r.as();
  const Word frequency_at[] = {Word::address_of(frequency)};
  r.dll_call(0, frequency_at, kAfterFrequency);
  r.rdtsc_into(start);
  const Word deadline_at[] = {Word::address_of(deadline)};
  r.dll_call(1, deadline_at, kAfterFirstCounter);
  // deadline = deadline + frequency, added as doubles
  r.load_integer(deadline, 8);
  r.load_integer(frequency, 8);
  a.faddp(x86::st1);
  r.truncate();
  a.mov(RoutineBuilder::at(deadline), x86::eax);
  a.mov(RoutineBuilder::at(deadline + 4), x86::edx);
  // repeat ... until current >= deadline (signed 64-bit: high words signed,
  // low words unsigned)
  const Label again = r.code().new_label(), reached = r.code().new_label();
  r.code().bind(again);
  const Word current_at[] = {Word::address_of(current)};
  r.dll_call(1, current_at, kAfterLoopCounter);
  a.mov(x86::eax, RoutineBuilder::at(current + 4));
  a.cmp(x86::eax, RoutineBuilder::at(deadline + 4));
  a.jl(again);
  r.code().jump_if(x86::CondCode::kG, reached, Jump::kNear);
  a.mov(x86::eax, RoutineBuilder::at(current));
  a.cmp(x86::eax, RoutineBuilder::at(deadline));
  a.jb(again);
  r.code().bind(reached);
  r.rdtsc_into(end);
  // (end - start) / 1000000.0 in doubles
  r.load_integer(end, 8);
  r.load_integer(start, 8);
  a.fsubp(x86::st1);
  r.code().fdiv_const(n.constant(constants::kTicksPerMhz));
  r.truncate();
  r.return_from();
  r.end();
}

// System width: 64 when the process runs under WOW64, else 32.
void emit_system_width(RoutineBuilder& r) {
  const std::int32_t flag = r.declare_local();
  r.declare_balance_slot();
  r.begin();
  const Word args[] = {Word::compact_number(0xFFFFFFFF), Word::address_of(flag)};
  r.dll_call(2, args, kAfterWow64);
  const Label narrow = r.code().new_label();
  r.as().test(RoutineBuilder::at(flag), asmjit::imm(1));
  r.code().jump_if(x86::CondCode::kZ, narrow, Jump::kNear);
  r.code().mov(x86::eax, Imm32::number(64));
  r.return_from();
  r.code().bind(narrow);
  r.code().mov(x86::eax, Imm32::number(32));
  r.return_from();
  r.end();
}

// Level-2 size: ECX bits 31..16 of CPUID leaf 0x80000006, in KB.
void emit_level2_size(RoutineBuilder& r) {
  r.begin();
  r.cpuid_saving(0x80000006, [&] {
    r.as().shr(x86::ecx, 16);
    r.as().mov(x86::eax, x86::ecx);
  });
  r.return_from();
  r.end();
}

}  // namespace

std::span<const Transfer> field_transfers() { return transfers(); }
std::span<const LiveField> live_fields() { return kLiveFields; }

Result<codegen::Label> emit_routines(CodeBuilder& cb, RoutineOffsets& offsets) {
  Names n;
  RoutineBuilder startup(cb), empty(cb), generate(cb), display_fill(cb), live_values(cb),
      clock(cb, kClockRoutine), system_width(cb, kSystemWidthRoutine), level2_size(cb),
      editor_created(cb);
  const Labels l{empty.label(), generate.label(),     display_fill.label(), live_values.label(),
                 clock.label(), system_width.label(), level2_size.label()};

  // The start-up routine, its callee and the two helpers the generate
  // handler needs come first; the main action follows, then the routines
  // of the display fill and the remaining helpers.
  emit_startup(startup, l);
  empty.begin();
  empty.end();
  cb.emit_zero_fill_helper();
  cb.emit_truncate_helper();
  emit_generate(generate, n);
  emit_display_fill(display_fill, n, l);
  check_live_fields(n);
  emit_live_values(live_values, n, l);
  emit_clock(clock, n);
  emit_system_width(system_width);
  emit_level2_size(level2_size);
  cb.emit_text_length_helper();
  cb.emit_text_join_helper();
  editor_created.begin();
  editor_created.end();
  if (!n.error().empty()) return make_error("handlers: " + n.error());

  offsets.startup = cb.label_offset(startup.label());
  offsets.empty = cb.label_offset(empty.label());
  offsets.generate = cb.label_offset(generate.label());
  offsets.display_fill = cb.label_offset(display_fill.label());
  offsets.live_values = cb.label_offset(live_values.label());
  offsets.clock = cb.label_offset(clock.label());
  offsets.system_width = cb.label_offset(system_width.label());
  offsets.level2_size = cb.label_offset(level2_size.label());
  offsets.editor_created = cb.label_offset(editor_created.label());
  return startup.label();
}

Result<window_tables::EventHandlers> event_handlers() {
  CodeBuilder cb;
  RoutineOffsets offsets;
  auto startup = emit_routines(cb, offsets);
  if (!startup) return startup.error();
  return offsets.event_handlers();
}

}  // namespace kv::handlers
