// The program's compiled routines: the start-up routine and its empty
// callee, the generate handler (ESC hint, logo index, opening the display
// window), the display fill (logo picture and field transfers), the
// live-value routine with its three measurements, and the editor-created
// handler, emitted with the code builder beside the support routines.
// Host only: the image build writes what this emits into the code section.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "app/window_tables.h"
#include "base/result.h"
#include "codegen/code_builder.h"
#include "image/abi.h"

namespace kv::handlers {

// Routine identifiers that name a routine in the error report.
inline constexpr std::uint32_t kClockRoutine = 0x040153F3;
inline constexpr std::uint32_t kSystemWidthRoutine = 0x040153F4;

// Positions reported after a failed stack balance check.
inline constexpr std::uint32_t kAfterFrequency = 0x2A;
inline constexpr std::uint32_t kAfterFirstCounter = 0x122;
inline constexpr std::uint32_t kAfterLoopCounter = 0x18A;
inline constexpr std::uint32_t kAfterWow64 = 0;

// Where the code builder put each routine (code offsets).
struct RoutineOffsets {
  std::uint32_t startup = 0, empty = 0, generate = 0, display_fill = 0, live_values = 0, clock = 0,
                system_width = 0, level2_size = 0, editor_created = 0;
  window_tables::EventHandlers event_handlers() const {
    return {editor_created, generate, display_fill};
  }
};

// A field transfer of the display fill: the text of an editor control into
// the caption of a display label. Controls are named as the window tables
// name them.
struct Transfer {
  std::string_view source;  // on the editor window
  abi::Property property;   // kText for the edit box, kComboText for a combo box
  std::string_view target;  // on the display window
};
std::span<const Transfer> field_transfers();

enum class Measurement { kClock, kSystemWidth, kLevel2Size };

// A live value: measured when its check box is checked, else the editor's text.
struct LiveField {
  std::string_view check_box;  // on the editor window
  Measurement measurement;
  std::string_view suffix_label;  // on the display window, joined after the number
  std::string_view editor_text;   // combo box on the editor window
  std::string_view target;        // on the display window
};
std::span<const LiveField> live_fields();

// Emits every routine of the program, the start-up routine first (code
// offset 0) and the editor-created handler last, with the support routines
// among them; returns the start-up routine's label. The offsets are known
// once this returns. Fails when a control the routines name is missing
// from the window tables.
Result<codegen::Label> emit_routines(codegen::CodeBuilder& cb, RoutineOffsets& offsets);

// The offsets alone, from emitting the routines into a scratch builder:
// what the form data binds to events.
Result<window_tables::EventHandlers> event_handlers();

}  // namespace kv::handlers
