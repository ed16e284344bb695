// Builds one compiled routine with the discipline of the runtime's calling
// conventions: an EBP frame with one epilogue that every return jumps to,
// declared locals zeroed at the start, commands with argument records,
// property reads and writes, text release, DLL calls with the stack
// balance check and numbers through the FPU.
#pragma once

#include <cstdint>
#include <span>

#include "codegen/code_builder.h"

namespace kv::codegen {

// Where a 32-bit word comes from when it is pushed.
struct Word {
  enum class From : std::uint8_t {
    kImmediate,     // push imm32
    kLocal,         // push dword [ebp+local]
    kLocalAddress,  // lea eax, [ebp+local]; push eax
    kEax,           // push eax
    kTextOrEmpty,   // the text in a local, the empty text constant if null
  };
  From from = From::kImmediate;
  Imm32 imm{};
  std::int32_t local = 0;  // EBP-relative

  static Word immediate(Imm32 v) { return {From::kImmediate, v, 0}; }
  static Word number(std::uint32_t v) { return immediate(Imm32::number(v)); }
  static Word compact_number(std::uint32_t v) { return immediate(Imm32::compact_number(v)); }
  static Word from_local(std::int32_t local) { return {From::kLocal, {}, local}; }
  static Word address_of(std::int32_t local) { return {From::kLocalAddress, {}, local}; }
  static Word eax() { return {From::kEax, {}, 0}; }
  // imm carries the const offset of the empty text.
  static Word text_or_empty(std::int32_t local, std::uint32_t empty_text) {
    return {From::kTextOrEmpty, Imm32::const_address(empty_text), local};
  }
};

// One argument of the command service: value word 0, value word 1, type word.
struct Argument {
  Word value0, value1;
  Imm32 type{};
  bool omitted = false;

  static Argument text(Word address) {
    return {address, Word::number(0), Imm32::number(abi::kTypeText)};
  }
  static Argument integer(Word value) {
    return {value, Word::number(0), Imm32::number(abi::kTypeInteger)};
  }
  static Argument logical(bool value) {
    return {Word::number(value ? 1 : 0), Word::number(0), Imm32::number(abi::kTypeLogical)};
  }
  // Form identifier, window unit identifier, and the window's unit type.
  static Argument window(std::uint32_t form, std::uint32_t window_unit) {
    return {Word::immediate(Imm32::identifier(form)),
            Word::immediate(Imm32::identifier(window_unit)), Imm32::unit_type(abi::kTypeWindow)};
  }
  static Argument omitted_argument() {
    return {Word::number(0), Word::number(0), Imm32::number(abi::kTypeOmitted), true};
  }
};

class RoutineBuilder {
 public:
  // `routine_identifier` names the routine in error reports (top byte 0x04).
  explicit RoutineBuilder(CodeBuilder& code, std::uint32_t routine_identifier = 0);

  // Declarations come before begin(). A declared local is zeroed at the
  // start; a slot (an intermediate value) is not. Both return the
  // EBP-relative offset of their lowest byte.
  std::int32_t declare_local(std::uint32_t bytes = 4);
  std::int32_t declare_slot(std::uint32_t bytes = 4);
  // The slot that keeps ESP across DLL calls; needed once per routine that
  // makes any.
  std::int32_t declare_balance_slot() { return esp_slot_ = declare_slot(4); }

  // Prologue: push ebp; mov ebp, esp; sub esp, frame; zero the locals.
  // Returns the routine's code offset.
  std::uint32_t begin();
  // The one epilogue: mov esp, ebp; pop ebp; ret.
  void end();
  // A return statement: jmp to the epilogue (E9 rel32).
  void return_from();

  CodeBuilder& code() { return code_; }
  x86::Assembler& as() { return code_.as(); }
  Label label() const { return start_; }
  static x86::Mem at(std::int32_t local, std::uint32_t size = 4) {
    return x86::ptr(x86::ebp, local, size);
  }

  void push(const Word& w);
  void store_eax(std::int32_t local) { as().mov(at(local), x86::eax); }

  // Runs a command; the result is in EAX. Trailing omitted arguments come
  // from the zero-fill helper, an omitted one between given ones is pushed
  // as three zero words.
  void command(std::uint32_t number, std::span<const Argument> args);
  // Reads a property of a control (element index -1); the result is in EAX.
  void property_read(std::uint32_t form, std::uint32_t control, abi::Property property);
  // Writes a property (element index -1) with value words 0 and 1.
  void property_write(std::uint32_t form, std::uint32_t control, abi::Property property,
                      const Word& value0, const Word& value1 = Word::compact_number(0));
  // Gives the text in a local to the release service unless it is null.
  void release_text(std::int32_t local);
  // Calls DLL function `index` with its arguments (first first), checks
  // that ESP came back unchanged and reports code 6 with `position` if not.
  void dll_call(std::uint32_t index, std::span<const Word> args, std::uint32_t position);
  // Joins texts (first first) with the text-join helper; the block is in EAX.
  void join_texts(std::span<const Word> texts);
  // Reads the time-stamp counter into a 64-bit local at once.
  void rdtsc_into(std::int32_t local64);
  // cpuid for `leaf` with EBX, ECX and EDX saved before and restored after;
  // `use` emits what consumes the results while they are in the registers.
  template <typename Use>
  void cpuid_saving(std::uint32_t leaf, Use use) {
    as().push(x86::ebx);
    as().push(x86::ecx);
    as().push(x86::edx);
    code_.mov(x86::eax, Imm32::number(leaf));
    as().cpuid();
    use();
    as().pop(x86::edx);
    as().pop(x86::ecx);
    as().pop(x86::ebx);
  }
  // An if statement without else: `body` runs when the global at
  // `var_offset` (or EAX) equals `value`; otherwise the jump skips it.
  template <typename Body>
  void if_var_equals(std::uint32_t var_offset, std::uint32_t value, Jump form, Body body) {
    Label skip = code_.new_label();
    code_.cmp_var(var_offset, value);
    code_.jump_if(x86::CondCode::kNE, skip, form);
    body();
    code_.bind(skip);
  }
  template <typename Body>
  void if_eax_equals(std::uint32_t value, Jump form, Body body) {
    Label skip = code_.new_label();
    as().cmp(x86::eax, asmjit::imm(value));
    code_.jump_if(x86::CondCode::kNE, skip, form);
    body();
    code_.bind(skip);
  }
  // Loads a 32-bit (or, with 8 bytes, 64-bit) signed integer from a local
  // or slot onto the FPU: fild dword/qword [ebp+local].
  void load_integer(std::int32_t local, std::uint32_t bytes = 4);
  // Calls the truncating conversion helper on ST0; the result is in EDX:EAX.
  void truncate() { code_.call(code_.truncate_helper()); }
  void call(Label routine) { code_.call(routine); }

 private:
  void push_property_target(std::uint32_t form, std::uint32_t control, abi::Property property);

  CodeBuilder& code_;
  std::uint32_t routine_identifier_;
  std::uint32_t frame_ = 0;
  std::vector<std::int32_t> zeroed_;  // locals to zero, one word each
  std::int32_t esp_slot_ = 0;         // for the stack balance check
  Label start_, epilogue_;
  bool begun_ = false;
};

}  // namespace kv::codegen
