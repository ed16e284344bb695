// A 32-bit x86 machine in the emulator: memory, registers, hooks at single
// addresses, cpuid interception, and running code until it returns to a
// sentinel address. It is the address space the image loader writes into.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "image/image_loader.h"

struct uc_struct;

namespace kv::emu {

// The machine's memory map.
inline constexpr std::uint32_t kImageBase = 0x00400000;
inline constexpr std::uint32_t kImageRegion = 0x00400000;  // up to 4 MiB of image
inline constexpr std::uint32_t kHeapBase = 0x10000000;     // blocks: var memory, runtime texts
inline constexpr std::uint32_t kHeapSize = 0x01000000;
inline constexpr std::uint32_t kServiceTable = 0x20000000;  // the runtime service table
inline constexpr std::uint32_t kServicePads = 0x20001000;   // where the table's cells lead
inline constexpr std::uint32_t kDllPads = 0x20002000;       // fake kernel32 functions
inline constexpr std::uint32_t kReturnSentinel = 0x20003000;
inline constexpr std::uint32_t kStackBase = 0x30000000;
inline constexpr std::uint32_t kStackSize = 0x00100000;

struct Registers {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0, esp = 0, eip = 0;
  bool operator==(const Registers&) const = default;
};

class Machine : public image::AddressSpace {
 public:
  Machine();
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // image::AddressSpace
  Result<std::uint32_t> map_block(std::uint32_t size) override;
  Status read_u32(std::uint32_t address, std::uint32_t& value) override;
  Status write_u32(std::uint32_t address, std::uint32_t value) override;

  // Memory access for tests and the fake runtime; out-of-map access throws
  // std::runtime_error, which fails the test that caused it.
  void write(std::uint32_t address, std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> read(std::uint32_t address, std::uint32_t size);
  std::uint32_t u32(std::uint32_t address);
  void set_u32(std::uint32_t address, std::uint32_t value);
  std::string text(std::uint32_t address);  // NUL-terminated
  // A heap block (not zeroed unless asked); blocks are never reused.
  std::uint32_t heap_block(std::uint32_t size, std::uint8_t fill);

  std::uint32_t reg(int uc_register);
  void set_reg(int uc_register, std::uint32_t value);
  Registers registers();
  void push(std::uint32_t value);

  // Calls `hook` just before the instruction at `address` executes.
  void at_address(std::uint32_t address, std::function<void()> hook);
  // Handles cpuid: gets EAX (the leaf) and sets EAX, EBX, ECX, EDX.
  void on_cpuid(std::function<void()> hook) { cpuid_ = std::move(hook); }
  // Jumps to a new EIP from inside a hook.
  void set_eip(std::uint32_t eip);
  // Ends the current run from inside a hook (the exit service).
  void stop();

  // Calls `address` with a return into the sentinel and runs until it comes
  // back there or stop() is called. Fails on an emulator fault, and when
  // the instruction budget runs out first.
  Status call(std::uint32_t address, std::uint64_t max_instructions = 50'000'000);
  bool stopped() const { return stopped_; }

 private:
  static void code_hook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
  static int cpuid_hook(uc_struct* uc, void* self);
  void map(std::uint32_t address, std::uint32_t size);

  // A hook that failed (a test's fake touching unmapped memory, say) stops
  // the run; call() then reports it. Exceptions never cross the emulator.
  void hook_failed(const char* what);

  uc_struct* uc_ = nullptr;
  std::string hook_error_;
  std::map<std::uint32_t, std::function<void()>> address_hooks_;
  std::function<void()> cpuid_;
  std::uint32_t heap_next_ = kHeapBase;
  bool stopped_ = false;
};

// "0x" and the value in upper-case hexadecimal, for the harness's messages.
std::string hex(std::uint32_t v);

}  // namespace kv::emu
