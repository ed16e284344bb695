// RoutineBuilder: statements of compiled routines.
#include "codegen/routine_builder.h"

namespace kv::codegen {

using asmjit::imm;
using x86::eax;
using x86::ebp;
using x86::ebx;
using x86::ecx;
using x86::esp;

RoutineBuilder::RoutineBuilder(CodeBuilder& code, std::uint32_t routine_identifier)
    : code_(code), routine_identifier_(routine_identifier) {
  start_ = code_.new_label();
  epilogue_ = code_.new_label();
}

std::int32_t RoutineBuilder::declare_slot(std::uint32_t bytes) {
  frame_ += (bytes + 3) & ~3u;
  return -static_cast<std::int32_t>(frame_);
}

std::int32_t RoutineBuilder::declare_local(std::uint32_t bytes) {
  const std::int32_t at = declare_slot(bytes);
  for (std::uint32_t i = 0; i < bytes; i += 4) zeroed_.push_back(at + static_cast<std::int32_t>(i));
  return at;
}

std::uint32_t RoutineBuilder::begin() {
  if (begun_) code_.fail("routine begun twice");
  begun_ = true;
  code_.bind(start_);
  const std::uint32_t start = code_.offset();
  as().push(ebp);
  as().mov(ebp, esp);
  if (frame_ != 0) as().sub(esp, imm(frame_));
  for (std::int32_t local : zeroed_) as().long_().mov(at(local), imm(0));
  return start;
}

void RoutineBuilder::end() {
  code_.bind(epilogue_);
  as().mov(esp, ebp);
  as().pop(ebp);
  as().ret();
}

void RoutineBuilder::return_from() { code_.jump(epilogue_, Jump::kNear); }

void RoutineBuilder::push(const Word& w) {
  switch (w.from) {
    case Word::From::kImmediate:
      code_.push(w.imm);
      break;
    case Word::From::kLocal:
      as().push(at(w.local));
      break;
    case Word::From::kLocalAddress:
      as().lea(eax, at(w.local));
      as().push(eax);
      break;
    case Word::From::kEax:
      as().push(eax);
      break;
    case Word::From::kTextOrEmpty: {
      Label given = code_.new_label();
      as().mov(eax, at(w.local));
      as().test(eax, eax);
      code_.jump_if(x86::CondCode::kNZ, given, Jump::kShort);
      code_.mov(eax, w.imm);
      code_.bind(given);
      as().push(eax);
      break;
    }
  }
}

void RoutineBuilder::command(std::uint32_t number, std::span<const Argument> args) {
  std::size_t given = args.size();
  while (given > 0 && args[given - 1].omitted) --given;
  if (given < args.size()) {
    code_.mov(ebx, Imm32::number(static_cast<std::uint32_t>(3 * (args.size() - given))));
    code_.call(code_.zero_fill_helper());
  }
  for (std::size_t i = given; i-- > 0;) {
    code_.push(args[i].type);
    push(args[i].value1);
    push(args[i].value0);
  }
  code_.push(Imm32::number(static_cast<std::uint32_t>(args.size())));
  code_.mov(ebx, Imm32::number(number));
  code_.call_service(abi::Service::kCommand);
  as().add(esp, imm(4 + abi::kArgumentRecordSize * args.size()));
}

// The first four arguments of both property services, pushed last to first.
void RoutineBuilder::push_property_target(std::uint32_t form, std::uint32_t control,
                                          abi::Property property) {
  code_.push(Imm32::compact_number(abi::kWholeControl));
  code_.push(Imm32::compact_number(static_cast<std::uint32_t>(property)));
  code_.push(Imm32::identifier(control));
  code_.push(Imm32::identifier(form));
}

void RoutineBuilder::property_read(std::uint32_t form, std::uint32_t control,
                                   abi::Property property) {
  push_property_target(form, control, property);
  code_.call_service(abi::Service::kPropertyRead);
  as().add(esp, imm(16));
}

void RoutineBuilder::property_write(std::uint32_t form, std::uint32_t control,
                                    abi::Property property, const Word& value0,
                                    const Word& value1) {
  push(value1);
  push(value0);
  push_property_target(form, control, property);
  code_.call_service(abi::Service::kPropertyWrite);
  as().add(esp, imm(24));
}

void RoutineBuilder::release_text(std::int32_t local) {
  Label skip = code_.new_label();
  as().mov(ebx, at(local));
  as().test(ebx, ebx);
  code_.jump_if(x86::CondCode::kZ, skip, Jump::kShort);
  as().push(ebx);
  code_.call_service(abi::Service::kRelease);
  as().add(esp, imm(4));
  code_.bind(skip);
}

void RoutineBuilder::dll_call(std::uint32_t index, std::span<const Word> args,
                              std::uint32_t position) {
  if (esp_slot_ == 0) {
    code_.fail("dll_call without a balance slot declared before begin()");
    return;
  }
  Label balanced = code_.new_label();
  as().mov(at(esp_slot_), esp);
  for (std::size_t i = args.size(); i-- > 0;) push(args[i]);
  code_.mov(eax, Imm32::dll_index(index));
  code_.call_service(abi::Service::kDllCall);
  as().cmp(esp, at(esp_slot_));
  code_.jump_if(x86::CondCode::kE, balanced, Jump::kShort);
  code_.push(Imm32::compact_number(position));
  code_.push(Imm32::compact_number(routine_identifier_));
  code_.push(Imm32::compact_number(abi::kErrorStackBalance));
  code_.call_service(abi::Service::kErrorReport);
  as().add(esp, imm(12));
  code_.bind(balanced);
}

void RoutineBuilder::rdtsc_into(std::int32_t local64) {
  code_.rdtsc();
  as().mov(at(local64), eax);
  as().mov(at(local64 + 4), x86::edx);
}

void RoutineBuilder::load_integer(std::int32_t local, std::uint32_t bytes) {
  if (bytes != 4 && bytes != 8) code_.fail("load_integer takes 4 or 8 bytes");
  as().fild(at(local, bytes));
}

void RoutineBuilder::join_texts(std::span<const Word> texts) {
  for (std::size_t i = texts.size(); i-- > 0;) push(texts[i]);
  code_.mov(ecx, Imm32::number(static_cast<std::uint32_t>(texts.size())));
  code_.call(code_.text_join_helper());
  as().add(esp, imm(4 * texts.size()));
}

}  // namespace kv::codegen
