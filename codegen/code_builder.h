// The x86-32 emitter for the code section. It wraps an assembler for the
// 32-bit target and records every relocated operand and every identifier
// site at the moment it emits the instruction that holds it. It also owns
// the labels of the service stubs and support routines, which it emits on
// request (support_routines.cpp), and the entry sequence.
#pragma once

#include <asmjit/x86.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/abi.h"
#include "image/program_image.h"
#include "base/result.h"

namespace kv::codegen {

namespace x86 = asmjit::x86;
using asmjit::Label;
using image::RelocationKind;
using image::SiteGroup;

// The form of a conditional or plain jump. Jumps over a fixed statement
// sequence that is known to be short (a text release, the empty-text
// fallback, the stack balance check, a picture write) take the two-byte
// form; the jumps of general statements (an if block, a return) take the
// rel32 form, whatever the distance. A short jump whose target lies out of
// reach fails the build.
enum class Jump : std::uint8_t { kShort, kNear };

// A 32-bit immediate and what it stands for: a plain number, an offset that
// the loader relocates, or a listed identifier.
struct Imm32 {
  enum class Tag : std::uint8_t {
    kNumber,
    kRelocated,  // `kind` says which area
    kListed,     // `group` says which identifier-site list
  };
  std::uint32_t value = 0;
  Tag tag = Tag::kNumber;
  RelocationKind kind = RelocationKind::kConst;
  SiteGroup group = SiteGroup::kIdentifier;
  // A plain number that a push may carry as one signed byte (6A ib) when it
  // is below 0x80; otherwise every immediate is pushed as four bytes.
  bool compact = false;

  // Argument-record words and record counts: always four bytes.
  static Imm32 number(std::uint32_t v) { return {v, Tag::kNumber}; }
  // Arguments of the other services (element and property indices, error
  // codes, positions): short when small.
  static Imm32 compact_number(std::uint32_t v) {
    return {v, Tag::kNumber, RelocationKind::kConst, SiteGroup::kIdentifier, true};
  }
  static Imm32 const_address(std::uint32_t const_offset) {
    return {const_offset, Tag::kRelocated, RelocationKind::kConst};
  }
  static Imm32 var_address(std::uint32_t var_offset) {
    return {var_offset, Tag::kRelocated, RelocationKind::kVar};
  }
  static Imm32 identifier(std::uint32_t id) {
    return {id, Tag::kListed, RelocationKind::kConst, SiteGroup::kIdentifier};
  }
  static Imm32 dll_index(std::uint32_t index) {
    return {index, Tag::kListed, RelocationKind::kConst, SiteGroup::kDllIndex};
  }
  static Imm32 unit_type(std::uint32_t type) {
    return {type, Tag::kListed, RelocationKind::kConst, SiteGroup::kUnitType};
  }
};

struct CodeOutput {
  std::vector<std::uint8_t> code;
  std::vector<image::Relocation> relocations;  // ascending sites
  image::IdentifierSites sites;
  std::vector<std::uint32_t> rdtsc_sites;  // code offsets of rdtsc instructions
  std::uint32_t entry = 0;                 // code offset of the entry sequence
};

class CodeBuilder {
 public:
  CodeBuilder();
  ~CodeBuilder();
  CodeBuilder(const CodeBuilder&) = delete;
  CodeBuilder& operator=(const CodeBuilder&) = delete;

  // Raw instructions that carry no relocated operand and no identifier.
  x86::Assembler& as() { return *as_; }
  std::uint32_t offset() const;
  Label new_label() { return as_->newLabel(); }
  void bind(Label label) { as_->bind(label); }
  // Code offset of a bound label.
  std::uint32_t label_offset(Label label) const;

  // --- instructions with a recorded 32-bit operand -------------------
  // push imm32 (68 id): the 4-byte form, whatever the value, unless the
  // value is a compact number below 0x80 (6A ib).
  void push(Imm32 value);
  // mov r32, imm32 (B8+r id).
  void mov(const x86::Gp& reg, Imm32 value);
  // push imm32 of a code address (relocation kind 3); the label may be bound later.
  void push_code_address(Label target);
  // An instruction with one absolute memory operand [disp32] in the const
  // or var area, followed by `imm_bytes` bytes of immediate. `emit` gets the
  // memory operand and emits exactly one instruction.
  template <typename Emit>
  void with_abs(RelocationKind kind, std::uint32_t area_offset, std::uint32_t size,
                std::uint32_t imm_bytes, Emit emit) {
    emit(x86::ptr_abs(area_offset, size));
    record_disp(kind, area_offset, imm_bytes);
  }
  void fld_const(std::uint32_t const_offset);                    // fld qword [const]
  void fadd_const(std::uint32_t const_offset);                   // fadd qword [const]
  void fsub_const(std::uint32_t const_offset);                   // fsub qword [const]
  void fdiv_const(std::uint32_t const_offset);                   // fdiv qword [const]
  void store_var(std::uint32_t var_offset, const x86::Gp& reg);  // mov [var], r32
  void load_var(const x86::Gp& reg, std::uint32_t var_offset);   // mov r32, [var]
  // cmp dword [var], imm: 83 /7 ib for a value below 0x80, else 81 /7 id.
  void cmp_var(std::uint32_t var_offset, std::uint32_t value);
  // A conditional jump (cc as asmjit names it) or jmp in the given form.
  void jump_if(x86::CondCode cc, Label target, Jump form);
  void jump(Label target, Jump form);
  // rdtsc, its site recorded for the emulator's counter hook.
  void rdtsc();

  // --- calls -------------------------------------------------------------
  void call(Label target);  // E8 rel32
  void call_service(abi::Service service) { call(service_label(service)); }
  Label service_label(abi::Service service) const;

  // --- support routines, stubs, entry (support_routines.cpp) -----------
  Label zero_fill_helper() const { return zero_fill_; }
  Label truncate_helper() const { return truncate_; }
  Label text_length_helper() const { return text_length_; }
  Label text_join_helper() const { return text_join_; }
  void emit_zero_fill_helper();
  void emit_truncate_helper();
  void emit_text_length_helper();
  void emit_text_join_helper();
  // A routine that consists of a single return instruction; returns its label.
  Label emit_return_routine();
  // The entry sequence. `early_return` and `init_routine` are single-return
  // routines (the latter must stand right before the entry), `startup` the
  // start-up routine. Returns the entry's code offset.
  std::uint32_t emit_entry(Label early_return, Label init_routine, Label startup,
                           std::uint32_t start_form);
  // The eleven service stubs in their fixed order; call once, last.
  void emit_service_stubs();

  // Checks that every label is bound and returns the code with its lists.
  Result<CodeOutput> finish();
  // Records a misuse; finish() then fails with the first one.
  void fail(std::string message);

 private:
  class ErrorRecorder;
  void record_relocation(RelocationKind kind, std::uint32_t site, std::uint32_t value);
  void record_imm(Imm32 value);
  void record_disp(RelocationKind kind, std::uint32_t value, std::uint32_t imm_bytes);
  std::uint32_t word_at(std::uint32_t site) const;

  asmjit::CodeHolder holder_;
  std::unique_ptr<ErrorRecorder> errors_;
  std::unique_ptr<x86::Assembler> as_;
  std::map<std::uint32_t, RelocationKind> relocations_;
  image::IdentifierSites sites_;
  std::vector<std::uint32_t> rdtsc_sites_;
  std::vector<std::pair<std::uint32_t, Label>> code_address_fixups_;
  std::map<std::uint32_t, Label> stubs_;
  Label zero_fill_, truncate_, text_length_, text_join_;
  std::uint32_t entry_ = image::kNone;
  bool stubs_emitted_ = false;
  std::uint32_t stubs_end_ = 0;
  std::string first_error_;
};

}  // namespace kv::codegen
