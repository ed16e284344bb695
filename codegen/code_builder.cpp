// CodeBuilder: the recording x86-32 emitter.
#include "codegen/code_builder.h"

#include <algorithm>

namespace kv::codegen {

class CodeBuilder::ErrorRecorder : public asmjit::ErrorHandler {
 public:
  explicit ErrorRecorder(CodeBuilder& owner) : owner_(owner) {}
  void handleError(asmjit::Error, const char* message, asmjit::BaseEmitter*) override {
    owner_.fail(std::string("assembler: ") + message);
  }

 private:
  CodeBuilder& owner_;
};

CodeBuilder::CodeBuilder() : errors_(std::make_unique<ErrorRecorder>(*this)) {
  holder_.init(asmjit::Environment(asmjit::Arch::kX86));
  holder_.setErrorHandler(errors_.get());
  as_ = std::make_unique<x86::Assembler>(&holder_);
  for (abi::Service s : abi::kStubOrder) stubs_[static_cast<std::uint32_t>(s)] = as_->newLabel();
  zero_fill_ = as_->newLabel();
  truncate_ = as_->newLabel();
  text_length_ = as_->newLabel();
  text_join_ = as_->newLabel();
}

CodeBuilder::~CodeBuilder() = default;

void CodeBuilder::fail(std::string message) {
  if (first_error_.empty()) first_error_ = std::move(message);
}

std::uint32_t CodeBuilder::offset() const { return static_cast<std::uint32_t>(as_->offset()); }

std::uint32_t CodeBuilder::label_offset(Label label) const {
  if (!holder_.isLabelBound(label)) return image::kNone;
  return static_cast<std::uint32_t>(holder_.labelOffset(label));
}

std::uint32_t CodeBuilder::word_at(std::uint32_t site) const {
  const std::uint8_t* p = as_->bufferData() + site;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

Label CodeBuilder::service_label(abi::Service service) const {
  return stubs_.at(static_cast<std::uint32_t>(service));
}

void CodeBuilder::record_relocation(RelocationKind kind, std::uint32_t site, std::uint32_t value) {
  // The operand was emitted in a form whose last bytes we know; the word
  // read back must be the value we asked for, or the form was not the one
  // we chose.
  if (word_at(site) != value) {
    fail("operand at 0x" + std::to_string(site) + " is not in the expected position");
    return;
  }
  if (!relocations_.emplace(site, kind).second) fail("site recorded twice");
}

void CodeBuilder::record_imm(Imm32 value) {
  const std::uint32_t site = offset() - 4;
  switch (value.tag) {
    case Imm32::Tag::kNumber:
      break;
    case Imm32::Tag::kRelocated:
      record_relocation(value.kind, site, value.value);
      break;
    case Imm32::Tag::kListed:
      if (word_at(site) != value.value) fail("listed immediate not where expected");
      sites_.group(value.group).push_back(site);
      break;
  }
}

void CodeBuilder::record_disp(RelocationKind kind, std::uint32_t value, std::uint32_t imm_bytes) {
  record_relocation(kind, offset() - 4 - imm_bytes, value);
}

void CodeBuilder::push(Imm32 value) {
  if (value.compact && value.tag == Imm32::Tag::kNumber && value.value < 0x80) {
    as_->push(asmjit::imm(static_cast<std::int32_t>(value.value)));
    return;
  }
  as_->long_().push(asmjit::imm(value.value));
  record_imm(value);
}

void CodeBuilder::mov(const x86::Gp& reg, Imm32 value) {
  as_->long_().mov(reg, asmjit::imm(value.value));
  record_imm(value);
}

void CodeBuilder::push_code_address(Label target) {
  const std::uint32_t known = label_offset(target);
  as_->long_().push(asmjit::imm(known == image::kNone ? 0 : known));
  const std::uint32_t site = offset() - 4;
  record_relocation(RelocationKind::kCode, site, known == image::kNone ? 0 : known);
  if (known == image::kNone) code_address_fixups_.emplace_back(site, target);
}

void CodeBuilder::fld_const(std::uint32_t off) {
  with_abs(RelocationKind::kConst, off, 8, 0, [&](const x86::Mem& m) { as_->fld(m); });
}
void CodeBuilder::fadd_const(std::uint32_t off) {
  with_abs(RelocationKind::kConst, off, 8, 0, [&](const x86::Mem& m) { as_->fadd(m); });
}
void CodeBuilder::fsub_const(std::uint32_t off) {
  with_abs(RelocationKind::kConst, off, 8, 0, [&](const x86::Mem& m) { as_->fsub(m); });
}
void CodeBuilder::fdiv_const(std::uint32_t off) {
  with_abs(RelocationKind::kConst, off, 8, 0, [&](const x86::Mem& m) { as_->fdiv(m); });
}
void CodeBuilder::store_var(std::uint32_t off, const x86::Gp& reg) {
  with_abs(RelocationKind::kVar, off, 4, 0, [&](const x86::Mem& m) { as_->mov(m, reg); });
}
void CodeBuilder::load_var(const x86::Gp& reg, std::uint32_t off) {
  with_abs(RelocationKind::kVar, off, 4, 0, [&](const x86::Mem& m) { as_->mov(reg, m); });
}
void CodeBuilder::cmp_var(std::uint32_t off, std::uint32_t value) {
  if (value < 0x80) {
    with_abs(RelocationKind::kVar, off, 4, 1, [&](const x86::Mem& m) {
      as_->cmp(m, asmjit::imm(static_cast<std::int32_t>(value)));
    });
    return;
  }
  with_abs(RelocationKind::kVar, off, 4, 4,
           [&](const x86::Mem& m) { as_->long_().cmp(m, asmjit::imm(value)); });
}

void CodeBuilder::jump_if(x86::CondCode cc, Label target, Jump form) {
  if (form == Jump::kShort) {
    as_->short_().j(cc, target);
  } else {
    as_->long_().j(cc, target);
  }
}

void CodeBuilder::jump(Label target, Jump form) {
  if (form == Jump::kShort) {
    as_->short_().jmp(target);
  } else {
    as_->long_().jmp(target);
  }
}

void CodeBuilder::rdtsc() {
  rdtsc_sites_.push_back(offset());
  as_->rdtsc();
}

void CodeBuilder::call(Label target) { as_->call(target); }

Result<CodeOutput> CodeBuilder::finish() {
  if (!stubs_emitted_) fail("service stubs not emitted");
  if (stubs_emitted_ && stubs_end_ != offset()) fail("code emitted after the service stubs");
  if (entry_ == image::kNone) fail("entry sequence not emitted");
  if (holder_.hasUnresolvedLinks()) fail("a called or jumped-to label was never bound");
  for (const auto& [site, label] : code_address_fixups_) {
    const std::uint32_t target = label_offset(label);
    if (target == image::kNone) {
      fail("code address pushed at 0x" + std::to_string(site) + " names an unbound label");
      continue;
    }
    std::uint8_t* p = as_->bufferData() + site;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(target >> (8 * i));
  }
  if (!first_error_.empty()) return make_error("code builder: " + first_error_);
  CodeOutput out;
  out.code.assign(as_->bufferData(), as_->bufferData() + as_->offset());
  for (const auto& [site, kind] : relocations_) out.relocations.push_back({site, kind});
  out.sites = sites_;
  for (auto& group : out.sites.groups) std::sort(group.begin(), group.end());
  out.rdtsc_sites = rdtsc_sites_;
  out.entry = entry_;
  return out;
}

}  // namespace kv::codegen
