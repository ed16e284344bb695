// The emulated machine on unicorn (32-bit x86 mode).
#include "tests/emu/machine.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <stdexcept>

namespace kv::emu {

// The longest result is "0x", eight digits and the NUL, 11 bytes in all, so the buffer cannot
// truncate it.
std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

namespace {

// Turns a unicorn error code into an exception. When that happens inside a hook, the hook's own
// handler catches it before it can reach the emulator.
void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

}  // namespace

Machine::Machine() {
  check(uc_open(UC_ARCH_X86, UC_MODE_32, &uc_), "uc_open");
  map(kImageBase, kImageRegion);
  map(kHeapBase, kHeapSize);
  map(kServiceTable, 0x4000);  // table, service pads, DLL pads, sentinel
  map(kStackBase, kStackSize);
  // One hook for every instruction in the pads and at the registered
  // addresses: unicorn 2.0 has no rdtsc hook, so rdtsc sites are hooked
  // by address too.
  uc_hook h;
  // A begin address above the end address (1, 0) makes unicorn apply the hook to all addresses;
  // code_hook then picks out the registered ones.
  check(
      uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&Machine::code_hook), this, 1, 0),
      "uc_hook_add code");
  check(uc_hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&Machine::cpuid_hook), this, 1,
                    0, UC_X86_INS_CPUID),
        "uc_hook_add cpuid");
}

Machine::~Machine() { uc_close(uc_); }

void Machine::map(std::uint32_t address, std::uint32_t size) {
  check(uc_mem_map(uc_, address, size, UC_PROT_ALL), "uc_mem_map");
}

// Only the first failure is kept, as later ones may merely follow from it. The stop makes
// uc_emu_start return without an error code, so the stored message is what tells call() of the
// failure.
void Machine::hook_failed(const char* what) {
  if (hook_error_.empty()) hook_error_ = what;
  uc_emu_stop(uc_);
}

// Runs before each instruction and returns at once unless its address is registered. Exceptions
// end here because they must not unwind through unicorn's C frames.
void Machine::code_hook(uc_struct*, std::uint64_t address, std::uint32_t, void* self) {
  auto* m = static_cast<Machine*>(self);
  auto it = m->address_hooks_.find(static_cast<std::uint32_t>(address));
  if (it == m->address_hooks_.end()) return;
  try {
    it->second();
  } catch (const std::exception& e) {
    m->hook_failed(e.what());
  }
}

int Machine::cpuid_hook(uc_struct*, void* self) {
  auto* m = static_cast<Machine*>(self);
  if (!m->cpuid_) return 0;  // the emulator's own answer
  try {
    m->cpuid_();
  } catch (const std::exception& e) {
    m->hook_failed(e.what());
  }
  // A nonzero result tells unicorn that the instruction has been handled, so it does not replace
  // the registers the hook has set.
  return 1;
}

Result<std::uint32_t> Machine::map_block(std::uint32_t size) {
  // Checking first gives the loader an error where heap_block would throw. Free space stays a
  // multiple of 16, so a size that fits here still fits after rounding.
  if (size > kHeapBase + kHeapSize - heap_next_) return make_error("emulator heap exhausted");
  return heap_block(size, 0);
}

Status Machine::read_u32(std::uint32_t address, std::uint32_t& value) {
  std::uint8_t b[4];
  if (uc_mem_read(uc_, address, b, 4) != UC_ERR_OK) return make_error("unmapped read");
  // Assembled byte by byte as little-endian, whatever the host's order: 78 56 34 12 gives
  // 0x12345678. On a failed read, value is left unchanged.
  value = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
          std::uint32_t{b[3]} << 24;
  return Ok{};
}

Status Machine::write_u32(std::uint32_t address, std::uint32_t value) {
  const std::uint8_t b[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  if (uc_mem_write(uc_, address, b, 4) != UC_ERR_OK) return make_error("unmapped write");
  return Ok{};
}

void Machine::write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  check(uc_mem_write(uc_, address, bytes.data(), bytes.size()), "write");
}

std::vector<std::uint8_t> Machine::read(std::uint32_t address, std::uint32_t size) {
  std::vector<std::uint8_t> out(size);
  check(uc_mem_read(uc_, address, out.data(), size), "read");
  return out;
}

std::uint32_t Machine::u32(std::uint32_t address) {
  std::uint32_t v = 0;
  if (!read_u32(address, v)) throw std::runtime_error("read of unmapped word");
  return v;
}

void Machine::set_u32(std::uint32_t address, std::uint32_t value) {
  if (!write_u32(address, value)) throw std::runtime_error("write of unmapped word");
}

std::string Machine::text(std::uint32_t address) {
  constexpr std::size_t kLongest = 1 << 20;
  std::string out;
  // Reading single bytes never goes beyond the NUL, which may be the last mapped byte. A text of
  // exactly kLongest characters still passes, since its NUL ends the loop before the size test.
  for (std::uint8_t c; (c = read(address, 1)[0]) != 0; ++address) {
    if (out.size() == kLongest) throw std::runtime_error("text without a NUL in 1 MiB");
    out += static_cast<char>(c);
  }
  return out;
}

std::uint32_t Machine::heap_block(std::uint32_t size, std::uint8_t fill) {
  // Rounds up to a multiple of 16, so 20 becomes 32; the fill covers the padding too. A request
  // for 0 bytes still advances the heap by 16, giving the next block its own address.
  const std::uint32_t rounded = (size + 15) & ~15u;
  if (rounded > kHeapBase + kHeapSize - heap_next_) throw std::runtime_error("heap exhausted");
  const std::uint32_t at = heap_next_;
  heap_next_ += rounded == 0 ? 16 : rounded;
  write(at, std::vector<std::uint8_t>(rounded, fill));
  return at;
}

std::uint32_t Machine::reg(int r) {
  std::uint32_t v = 0;
  check(uc_reg_read(uc_, r, &v), "uc_reg_read");
  return v;
}

void Machine::set_reg(int r, std::uint32_t v) { check(uc_reg_write(uc_, r, &v), "uc_reg_write"); }

Registers Machine::registers() {
  return {reg(UC_X86_REG_EAX), reg(UC_X86_REG_EBX), reg(UC_X86_REG_ECX),
          reg(UC_X86_REG_EDX), reg(UC_X86_REG_ESI), reg(UC_X86_REG_EDI),
          reg(UC_X86_REG_EBP), reg(UC_X86_REG_ESP), reg(UC_X86_REG_EIP)};
}

void Machine::push(std::uint32_t value) {
  const std::uint32_t esp = reg(UC_X86_REG_ESP) - 4;
  // Memory is written before ESP moves, so a push that throws leaves ESP as it was.
  set_u32(esp, value);
  set_reg(UC_X86_REG_ESP, esp);
}

void Machine::at_address(std::uint32_t address, std::function<void()> hook) {
  // Registering an address again replaces its earlier hook.
  address_hooks_[address] = std::move(hook);
}

void Machine::set_eip(std::uint32_t eip) { set_reg(UC_X86_REG_EIP, eip); }

void Machine::stop() {
  // Lets call() accept an EIP that is not the sentinel as a normal end.
  stopped_ = true;
  uc_emu_stop(uc_);
}

Status Machine::call(std::uint32_t address, std::uint64_t max_instructions) {
  stopped_ = false;
  hook_error_.clear();
  // An ESP of 0 means no stack has been set up yet, and it starts at 0x300FFF00. Otherwise the
  // call continues on the current stack.
  if (reg(UC_X86_REG_ESP) == 0) set_reg(UC_X86_REG_ESP, kStackBase + kStackSize - 0x100);
  push(kReturnSentinel);
  const uc_err err = uc_emu_start(uc_, address, kReturnSentinel, 0, max_instructions);
  const std::uint32_t eip = reg(UC_X86_REG_EIP);
  // Tested before err, since a run stopped by a failed hook can look successful to unicorn.
  if (!hook_error_.empty()) {
    return make_error("emulator: a hook failed at EIP " + hex(eip) + ": " + hook_error_);
  }
  if (err != UC_ERR_OK) {
    return make_error(std::string("emulator: ") + uc_strerror(err) + " at EIP " + hex(eip));
  }
  // Unicorn also reports success when the instruction count runs out, so only an EIP away from the
  // sentinel, without stop(), reveals it.
  if (!stopped_ && eip != kReturnSentinel) {
    return make_error("emulator: instruction budget used up at EIP " + hex(eip));
  }
  return Ok{};
}

}  // namespace kv::emu
