// A recording fake of the runtime for compiled code in the emulator. It
// loads an image with the real loader, fills the service table with hooked
// addresses, records every service call with its exact stack words and
// registers, tracks every block it hands out (leak, double release,
// release of a constant), answers property reads from a script, stands in
// for the kernel32 functions of the DLL calls, and controls what rdtsc and
// cpuid return.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "image/abi.h"
#include "image/image_loader.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/program_runtime.h"
#include "tests/emu/machine.h"

namespace kv::emu {

struct ServiceCall {
  abi::Service service{};
  Registers registers;               // at the moment the service was entered
  std::vector<std::uint32_t> words;  // stack words above the return address
  std::uint32_t return_address = 0;
};

struct DllCall {
  std::string function;
  std::vector<std::uint32_t> words;  // the function's arguments
};

struct PropertyKey {
  std::uint32_t form = 0, control = 0, property = 0;
  auto operator<=>(const PropertyKey&) const = default;
};

// What a property read returns: an integer (logical: 1 or 0), a text (a new
// block each read), or the null text.
struct PropertyValue {
  enum class Kind { kInteger, kText, kNull } kind = Kind::kInteger;
  std::uint32_t integer = 0;
  std::string text;
  static PropertyValue number(std::uint32_t v) { return {Kind::kInteger, v, {}}; }
  static PropertyValue of_text(std::string t) { return {Kind::kText, 0, std::move(t)}; }
  static PropertyValue null_text() { return {Kind::kNull, 0, {}}; }
};

// What a property write left: the two value words and, for a text
// property, the text they named (null: empty).
struct PropertyWrite {
  std::uint32_t value0 = 0, value1 = 0;
  std::string text;
};

// The cpuid answer for one leaf.
struct CpuidResult {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

class FakeRuntime {
 public:
  FakeRuntime();
  ~FakeRuntime();

  Machine& machine() { return machine_; }

  // Writes the image at kImageBase and loads it with the image loader;
  // `rdtsc_sites` are code offsets of rdtsc instructions to intercept.
  // The FPU is left as the entry sequence's fninit leaves it for the
  // handlers (round to nearest, 64-bit precision, exceptions masked), not
  // with the emulator's reset control word of 0.
  Status load(std::span<const std::uint8_t> image_bytes,
              std::span<const std::uint32_t> rdtsc_sites = {});
  const image::LoadedImage& loaded() const { return loaded_; }
  const image::ReadImage& image() const { return read_; }
  std::uint32_t code_address(std::uint32_t code_offset) const {
    return loaded_.bases.code_base + code_offset;
  }
  std::uint32_t const_address(std::uint32_t const_offset) const {
    return loaded_.bases.const_base + const_offset;
  }

  // Running.
  Status run_entry() { return machine_.call(loaded_.entry); }
  Status run_routine(std::uint32_t code_offset) { return machine_.call(code_address(code_offset)); }

  // Script.
  void set_property(PropertyKey key, PropertyValue value) { properties_[key] = std::move(value); }
  // The runtime raising events while a service runs: the service returns
  // through the routines at these code offsets, in order, each called with
  // a near call like an event handler, and then to its caller.
  using Routines = std::vector<std::uint32_t>;
  void raise_during_command(std::uint32_t number, Routines routines) {
    command_events_[number] = std::move(routines);
  }
  void raise_during_start_window(Routines routines) { start_window_events_ = std::move(routines); }
  // The user's actions: handlers run from inside the message loop.
  void raise_during_message_loop(Routines routines) { message_loop_events_ = std::move(routines); }
  void set_performance(std::uint64_t frequency, std::uint64_t first_count, std::uint64_t step) {
    frequency_ = frequency;
    counter_ = first_count;
    counter_step_ = step;
  }
  void set_wow64(bool wow64) { wow64_ = wow64; }
  // IsWow64Process fails: returns 0 and stores nothing.
  void fail_wow64() { wow64_fails_ = true; }
  // How many argument bytes a fake kernel32 function removes (to provoke a
  // failed stack balance check); by default its declared count.
  void set_removed_bytes(const std::string& function, std::uint16_t bytes);
  void queue_rdtsc(std::uint64_t value) { rdtsc_.push_back(value); }
  void set_cpuid(std::uint32_t leaf, CpuidResult result) { cpuid_[leaf] = result; }

  // Records.
  const std::vector<ServiceCall>& calls() const { return calls_; }
  std::vector<ServiceCall> calls_of(abi::Service service) const;
  const std::vector<DllCall>& dll_calls() const { return dll_calls_; }
  const std::map<PropertyKey, PropertyWrite>& writes() const { return writes_; }
  std::optional<std::uint32_t> exit_code() const { return exit_code_; }
  const std::vector<std::uint32_t>& cpuid_leaves() const { return cpuid_leaves_; }
  // Misuse seen so far plus every block still live (a leak). Empty when
  // the code kept every rule.
  std::vector<std::string> problems() const;
  // The test takes over a block that the code handed it (a result in EAX).
  void take_block(std::uint32_t address);

  // Gives out a block as the runtime does (tracked): a text and its NUL.
  std::uint32_t new_text(const std::string& text);

  // From here on the runtime's own services answer compiled code: commands,
  // property reads and writes, blocks, the start window and the message
  // loop go to a ProgramRuntime over this machine's memory and the given
  // window system; its handlers run nested in the emulator. Calls are still
  // recorded, and the DLL functions, rdtsc and cpuid stay this fake's.
  runtime::ProgramRuntime& attach_runtime(const forms::FormSection& forms,
                                          runtime::WindowSystem& windows);

 private:
  struct Block {
    std::uint32_t size = 0;
    bool live = true;
  };
  struct FakeFunction {
    std::string name;
    std::uint16_t declared_bytes = 0;
    std::uint16_t removed_bytes = 0;
    std::uint32_t pad = 0;
  };

  class Memory;
  void install_pads();
  bool delegate(abi::Service service, const std::vector<std::uint32_t>& words,
                const Registers& registers, std::uint32_t& result);
  void call_nested(std::uint32_t address);
  void check_identifier_sites(const image::IdentifierSites& sites, std::uint32_t code_base);
  void on_service(abi::Service service);
  void command(ServiceCall& call);
  void release(std::uint32_t address);
  std::uint32_t allocate(std::uint32_t size);
  void returns_through(const Routines& routines);
  void fake_function(const FakeFunction& f);
  Result<std::uint32_t> resolve(const std::string& library, const std::string& function);

  Machine machine_;
  image::ReadImage read_;
  image::LoadedImage loaded_;
  std::vector<ServiceCall> calls_;
  std::vector<DllCall> dll_calls_;
  std::vector<std::string> problems_;
  std::map<std::uint32_t, Block> blocks_;
  std::map<PropertyKey, PropertyValue> properties_;
  std::map<PropertyKey, PropertyWrite> writes_;
  std::map<std::uint32_t, Routines> command_events_;
  Routines start_window_events_, message_loop_events_;
  std::vector<FakeFunction> functions_;
  std::uint64_t frequency_ = 10'000'000, counter_ = 0, counter_step_ = 1'000'000;
  bool wow64_ = true, wow64_fails_ = false;
  std::deque<std::uint64_t> rdtsc_;
  std::map<std::uint32_t, CpuidResult> cpuid_;
  std::vector<std::uint32_t> cpuid_leaves_;
  std::optional<std::uint32_t> exit_code_;
  std::unique_ptr<Memory> memory_;
  std::unique_ptr<runtime::ProgramRuntime> runtime_;
  bool nested_ran_ = false;  // a handler ran inside the current service
};

}  // namespace kv::emu
