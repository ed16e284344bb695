// The support routines that stand in the code section beside the program's
// own routines, the entry sequence and the service stubs.
#include "codegen/code_builder.h"

namespace kv::codegen {

using asmjit::imm;
using x86::eax;
using x86::ebp;
using x86::ebx;
using x86::ecx;
using x86::edi;
using x86::edx;
using x86::esi;
using x86::esp;

// EBX = number of zero words (at least 1). The return address goes to ESI,
// the words are pushed, and the jump back through ESI leaves the caller's
// stack 4 * EBX bytes deeper. EBX ends at 0.
void CodeBuilder::emit_zero_fill_helper() {
  auto& a = *as_;
  bind(zero_fill_);
  Label again = a.newLabel();
  a.pop(esi);
  a.bind(again);
  a.push(imm(0));  // 6A 00
  a.dec(ebx);
  a.short_().jnz(again);
  a.jmp(esi);
}

// Value on top of the FPU stack -> EDX:EAX, rounded toward zero. The
// control word is saved, the rounding bits set (OR 0x0C00, done on AH), the value
// stored as a 64-bit integer and popped, and the saved word restored.
void CodeBuilder::emit_truncate_helper() {
  auto& a = *as_;
  bind(truncate_);
  a.push(ebp);
  a.mov(ebp, esp);
  a.sub(esp, 12);
  a.fnstcw(x86::word_ptr(ebp, -2));
  a.mov(x86::ax, x86::word_ptr(ebp, -2));
  a.or_(x86::ah, imm(0x0C));
  a.mov(x86::word_ptr(ebp, -4), x86::ax);
  a.fldcw(x86::word_ptr(ebp, -4));
  a.fistp(x86::qword_ptr(ebp, -12));
  a.fldcw(x86::word_ptr(ebp, -2));
  a.mov(eax, x86::dword_ptr(ebp, -12));
  a.mov(edx, x86::dword_ptr(ebp, -8));
  a.mov(esp, ebp);
  a.pop(ebp);
  a.ret();
}

// EBX = text or null -> EAX = bytes before the NUL. Byte steps up to a
// multiple of 4, then whole words: a word may hold a zero byte when
// ((w + 0x7EFEFEFF) ^ ~w) & 0x81010100 is not zero; such a word is examined
// from its lowest byte up, and a false alarm sends the scan on.
void CodeBuilder::emit_text_length_helper() {
  auto& a = *as_;
  bind(text_length_);
  Label done = a.newLabel(), align = a.newLabel(), words = a.newLabel(), found = a.newLabel(),
        examine = a.newLabel();
  a.xor_(eax, eax);
  a.test(ebx, ebx);
  a.jz(done);
  a.mov(eax, ebx);
  a.bind(align);
  a.test(eax, imm(3));
  a.jz(words);
  a.cmp(x86::byte_ptr(eax), imm(0));
  a.je(found);
  a.inc(eax);
  a.jmp(align);
  a.bind(words);
  a.mov(ecx, x86::dword_ptr(eax));
  a.lea(edx, x86::ptr(ecx, 0x7EFEFEFF));
  a.not_(ecx);
  a.xor_(ecx, edx);
  a.test(ecx, imm(0x81010100u));
  a.jnz(examine);
  a.add(eax, imm(4));
  a.jmp(words);
  a.bind(examine);
  for (int i = 0; i < 4; ++i) {
    a.cmp(x86::byte_ptr(eax), imm(0));
    a.je(found);
    a.inc(eax);
  }
  a.jmp(words);
  a.bind(found);
  a.sub(eax, ebx);
  a.bind(done);
  a.ret();
}

// ECX = n texts (at least 1), their addresses on the stack above the return
// address, the first lowest. Measures them, asks the allocation service
// for the total plus a NUL, copies them one after another (a null text as
// empty) and returns the block in EAX. The caller removes the n words.
void CodeBuilder::emit_text_join_helper() {
  auto& a = *as_;
  bind(text_join_);
  const auto count = x86::dword_ptr(ebp, -4), total = x86::dword_ptr(ebp, -8),
             block = x86::dword_ptr(ebp, -12);
  Label measure = a.newLabel(), next_text = a.newLabel(), copy = a.newLabel(),
        text_done = a.newLabel();
  a.push(ebp);
  a.mov(ebp, esp);
  a.sub(esp, 12);
  a.mov(count, ecx);
  a.mov(total, imm(1));
  a.lea(edi, x86::ptr(ebp, 8));
  a.mov(esi, ecx);
  a.bind(measure);
  a.mov(ebx, x86::dword_ptr(edi));
  a.call(text_length_);
  a.add(total, eax);
  a.add(edi, imm(4));
  a.dec(esi);
  a.jnz(measure);
  a.push(total);
  call_service(abi::Service::kAllocate);
  a.add(esp, imm(4));
  a.mov(block, eax);
  a.mov(edi, eax);
  a.lea(edx, x86::ptr(ebp, 8));
  a.bind(next_text);
  a.mov(esi, x86::dword_ptr(edx));
  a.test(esi, esi);
  a.jz(text_done);
  a.bind(copy);
  a.mov(x86::al, x86::byte_ptr(esi));
  a.test(x86::al, x86::al);
  a.jz(text_done);
  a.mov(x86::byte_ptr(edi), x86::al);
  a.inc(esi);
  a.inc(edi);
  a.jmp(copy);
  a.bind(text_done);
  a.add(edx, imm(4));
  a.dec(count);
  a.jnz(next_text);
  a.mov(x86::byte_ptr(edi), imm(0));
  a.mov(eax, block);
  a.mov(esp, ebp);
  a.pop(ebp);
  a.ret();
}

Label CodeBuilder::emit_return_routine() {
  Label l = as_->newLabel();
  bind(l);
  as_->ret();
  return l;
}

std::uint32_t CodeBuilder::emit_entry(Label early_return, Label init_routine, Label startup,
                                      std::uint32_t start_form) {
  auto& a = *as_;
  if (label_offset(init_routine) == image::kNone || label_offset(init_routine) + 1 != offset()) {
    fail("the initialisation routine must stand right before the entry");
  }
  entry_ = offset();
  a.cld();
  a.fninit();
  call(early_return);
  mov(eax, Imm32::number(3));
  push_code_address(init_routine);
  call_service(abi::Service::kInitialise);
  a.add(esp, imm(4));
  call(startup);
  push(Imm32::identifier(start_form));
  call_service(abi::Service::kStartWindow);
  a.add(esp, imm(4));
  call_service(abi::Service::kMessageLoop);
  a.push(imm(0));  // the exit code, 6A 00
  call_service(abi::Service::kExit);
  a.add(esp, imm(4));
  a.ret();
  return entry_;
}

// Each stub is FF 25 and the offset of its table cell (relocation kind 0),
// so after loading it jumps through the cell without touching the stack.
void CodeBuilder::emit_service_stubs() {
  if (stubs_emitted_) {
    fail("service stubs emitted twice");
    return;
  }
  stubs_emitted_ = true;
  for (abi::Service s : abi::kStubOrder) {
    const auto cell = static_cast<std::uint32_t>(s);
    bind(service_label(s));
    const std::uint32_t start = offset();
    as_->jmp(x86::dword_ptr_abs(cell));
    record_disp(RelocationKind::kServiceTable, cell, 0);
    if (offset() - start != abi::kStubSize) fail("a service stub is not six bytes long");
  }
  stubs_end_ = offset();
}

}  // namespace kv::codegen
