// The recording fake runtime.
#include "tests/emu/fake_runtime.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cctype>

#include "image/image_reader.h"

namespace kv::emu {
namespace {

using abi::Service;

// The pads lie 4 * value bytes into the same region, so this cell stays clear of them while
// service values are below 0x200 (4 * 0x200 = 0x800).
constexpr std::uint32_t kDllJumpCell = kServicePads + 0x800;  // target of the DLL-call pad
// What the services leave in the registers that compiled code may not keep
// across a call: anything that relied on them shows up at once.
constexpr std::uint32_t kClobbered = 0xDEADBEEF;

// A service's value is also its byte offset in the service table, so values 4 apart give pads 16
// bytes apart, which leaves room for the six-byte jump of the DLL-call pad.
std::uint32_t pad_of(Service s) { return kServicePads + 4 * static_cast<std::uint32_t>(s); }

// Both names are taken by value because the lambda lowers them in place. The cast to unsigned char
// is needed since std::tolower is undefined for negative char values.
bool same_name(std::string a, std::string b) {
  auto lower = [](std::string& s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  lower(a);
  lower(b);
  return a == b;
}

}  // namespace

// The machine's memory as the runtime's services reach it. Blocks come
// from the fake's tracked heap, so leaks and double releases still show.
class FakeRuntime::Memory final : public runtime::GuestMemory {
 public:
  explicit Memory(FakeRuntime& fake) : fake_(fake) {}
  // An exception from the machine becomes a false return, and out is assigned only when the read
  // succeeded.
  bool read(std::uint32_t address, std::uint32_t n, std::vector<std::uint8_t>& out) override {
    try {
      out = fake_.machine_.read(address, n);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  // The limit is compared after the whole text has been read: with limit 5, "hello" passes, while
  // a six-character text returns false although out already holds it.
  bool read_text(std::uint32_t address, std::uint32_t limit, std::string& out) override {
    try {
      out = fake_.machine_.text(address);
      return out.size() <= limit;
    } catch (const std::exception&) {
      return false;
    }
  }
  std::uint32_t allocate(std::uint32_t size) override { return fake_.allocate(size); }
  // Unlike the reads, this has no way to report failure: an exception goes on to the caller, and
  // during a delegated service that ends in the catch of delegate().
  void write(std::uint32_t address, const void* data, std::uint32_t n) override {
    const auto* b = static_cast<const std::uint8_t*>(data);
    fake_.machine_.write(address, std::span<const std::uint8_t>(b, n));
  }
  void free(std::uint32_t address) override { fake_.release(address); }

 private:
  FakeRuntime& fake_;
};

// Defined here because the header only declares Memory, and unique_ptr needs the complete type to
// delete it.
FakeRuntime::~FakeRuntime() = default;

FakeRuntime::FakeRuntime() {
  // Each entry is name, declared argument bytes, removed argument bytes and pad. IsWow64Process
  // takes two words, hence 8. The pads stay 0 until install_pads() assigns them, so the table must
  // be filled first.
  functions_ = {{"QueryPerformanceFrequency", 4, 4, 0},
                {"QueryPerformanceCounter", 4, 4, 0},
                {"IsWow64Process", 8, 8, 0}};
  install_pads();
}

void FakeRuntime::install_pads() {
  for (Service s : abi::kStubOrder) {
    machine_.set_u32(kServiceTable + static_cast<std::uint32_t>(s), pad_of(s));
    if (s == Service::kDllCall) {
      // jmp [kDllJumpCell]: the hook stores the function's address there.
      const std::uint8_t jump[] = {0xFF,
                                   0x25,
                                   static_cast<std::uint8_t>(kDllJumpCell),
                                   static_cast<std::uint8_t>(kDllJumpCell >> 8),
                                   static_cast<std::uint8_t>(kDllJumpCell >> 16),
                                   static_cast<std::uint8_t>(kDllJumpCell >> 24)};
      // The jump pushes nothing, so the function finds the caller's return address at ESP and its
      // arguments right above, as if called directly. The hook on this pad runs first and fills
      // the cell.
      machine_.write(pad_of(s), jump);
    } else {
      // A plain ret leaves the service's argument words on the stack for the caller to remove.
      const std::uint8_t ret[] = {0xC3};
      machine_.write(pad_of(s), ret);
    }
    machine_.at_address(pad_of(s), [this, s] { on_service(s); });
  }
  for (std::size_t i = 0; i < functions_.size(); ++i) {
    // Pads go at kDllPads, then 0x10 and 0x20 further on. The address must be set before
    // set_removed_bytes(), which writes the function's ret instruction there.
    functions_[i].pad = kDllPads + 16 * static_cast<std::uint32_t>(i);
    set_removed_bytes(functions_[i].name, functions_[i].removed_bytes);
    // The hook captures the index and looks the entry up when it runs; it does the function's
    // work, and the ret n on the pad then returns.
    machine_.at_address(functions_[i].pad, [this, i] { fake_function(functions_[i]); });
  }
  machine_.on_cpuid([this] {
    const std::uint32_t leaf = machine_.reg(UC_X86_REG_EAX);
    cpuid_leaves_.push_back(leaf);
    auto it = cpuid_.find(leaf);
    // An unscripted leaf is reported but still answered, with four zeros, so the run goes on and
    // later problems are collected too.
    if (it == cpuid_.end()) problems_.push_back("cpuid leaf " + hex(leaf) + " not scripted");
    const CpuidResult r = it == cpuid_.end() ? CpuidResult{} : it->second;
    machine_.set_reg(UC_X86_REG_EAX, r.eax);
    machine_.set_reg(UC_X86_REG_EBX, r.ebx);
    machine_.set_reg(UC_X86_REG_ECX, r.ecx);
    machine_.set_reg(UC_X86_REG_EDX, r.edx);
  });
}

// Rewrites the pad as ret n with the count in little-endian order: 8 bytes gives C2 08 00. The
// declared count stays as it was, so fake_function() still records the same arguments. A name not
// in the table changes nothing.
void FakeRuntime::set_removed_bytes(const std::string& function, std::uint16_t bytes) {
  for (auto& f : functions_) {
    if (f.name != function) continue;
    f.removed_bytes = bytes;
    const std::uint8_t ret_n[] = {0xC2, static_cast<std::uint8_t>(bytes),
                                  static_cast<std::uint8_t>(bytes >> 8)};
    machine_.write(f.pad, ret_n);
  }
}

// The library name is matched without regard to case, the function name exactly, as Windows does
// for exports. The result is the address of the function's pad.
Result<std::uint32_t> FakeRuntime::resolve(const std::string& library,
                                           const std::string& function) {
  if (!same_name(library, "kernel32.dll")) return make_error("no fake for library " + library);
  for (const auto& f : functions_) {
    if (f.name == function) return f.pad;
  }
  return make_error("no fake for function " + function);
}

Status FakeRuntime::load(std::span<const std::uint8_t> image_bytes,
                         std::span<const std::uint32_t> rdtsc_sites) {
  auto read = image::read_image(image_bytes);
  if (!read) return read.error();
  // Stored before load_image() runs, because the identifier check called from there counts the
  // library references in read_.
  read_ = std::move(read.value());
  // Tested before the write, so that an oversized image cannot spill past its region.
  if (image_bytes.size() > kImageRegion) return make_error("image too large for the emulator");
  machine_.write(kImageBase, image_bytes);
  image::LoadServices services;
  services.memory = &machine_;
  services.service_table = kServiceTable;
  services.resolve = [this](const std::string& l, const std::string& f) { return resolve(l, f); };
  // The code base comes in as an argument because loaded_ is not yet filled at this point. The
  // callback reports success even for bad sites: they end up in problems(), and the load
  // continues.
  services.identifier_sites = [this](const image::IdentifierSites& sites, std::uint32_t code) {
    check_identifier_sites(sites, code);
    return Status(Ok{});
  };
  auto loaded = image::load_image(read_, kImageBase, services);
  if (!loaded) return loaded.error();
  constexpr std::uint32_t kFninitControlWord = 0x037F;
  // In 0x037F the low six bits mask the six exceptions, 0x300 selects 64-bit precision, and the
  // zero rounding bits mean round to nearest.
  machine_.set_reg(UC_X86_REG_FPCW, kFninitControlWord);
  // Must come before the loop below, since code_address() adds the code base held in loaded_.
  loaded_ = std::move(loaded.value());
  // rdtsc: EDX:EAX from the queue, then on past the two-byte instruction.
  for (std::uint32_t site : rdtsc_sites) {
    const std::uint32_t at = code_address(site);
    // A queued 0x0000000100000002 arrives as EDX = 1 and EAX = 2. An empty queue is reported and
    // yields 0.
    machine_.at_address(at, [this, at] {
      std::uint64_t v = 0;
      if (rdtsc_.empty()) {
        problems_.push_back("rdtsc at " + hex(at) + " with no value queued");
      } else {
        v = rdtsc_.front();
        rdtsc_.pop_front();
      }
      machine_.set_reg(UC_X86_REG_EAX, static_cast<std::uint32_t>(v));
      machine_.set_reg(UC_X86_REG_EDX, static_cast<std::uint32_t>(v >> 32));
      machine_.set_eip(at + 2);
    });
  }
  return Ok{};
}

// The runtime leaves identifiers as stored; it only checks that each
// listed operand holds a value of its group's kind.
void FakeRuntime::check_identifier_sites(const image::IdentifierSites& sites,
                                         std::uint32_t code_base) {
  for (std::uint32_t site : sites.group(image::SiteGroup::kIdentifier)) {
    const std::uint32_t id = machine_.u32(code_base + site);
    const auto sort = abi::identifier_sort(id);
    const bool known = sort == abi::IdentifierSort::kForm ||
                       sort == abi::IdentifierSort::kControl ||
                       sort == abi::IdentifierSort::kWindowUnit;
    // Besides the sort, bits 16 to 23 must hold 1: 0x00010005 meets this half of the test,
    // 0x00020005 does not.
    if (!known || ((id >> 16) & 0xFF) != 0x01) {
      problems_.push_back("group 1 site " + hex(site) + " holds " + hex(id) +
                          ", not a form, control or window unit identifier");
    }
  }
  for (std::uint32_t site : sites.group(image::SiteGroup::kUnitType)) {
    const std::uint32_t type = machine_.u32(code_base + site);
    // The high word is a library number counted from 1. With two libraries, 0x00020003 passes,
    // while 0x00000003 and 0x00030003 are reported.
    if ((type >> 16) == 0 || (type >> 16) > read_.image.libraries.size()) {
      problems_.push_back("group 4 site " + hex(site) + " holds " + hex(type) +
                          ", whose library number names no library reference");
    }
  }
}

std::vector<ServiceCall> FakeRuntime::calls_of(Service service) const {
  std::vector<ServiceCall> out;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
               [&](const ServiceCall& c) { return c.service == service; });
  return out;
}

// Leaks are worked out afresh on each call and not stored, so asking in the middle of a run also
// lists blocks the code may still release.
std::vector<std::string> FakeRuntime::problems() const {
  std::vector<std::string> out = problems_;
  for (const auto& [address, block] : blocks_) {
    if (block.live) {
      out.push_back("leak: block " + hex(address) + " of " + std::to_string(block.size) +
                    " bytes never released");
    }
  }
  return out;
}

void FakeRuntime::take_block(std::uint32_t address) {
  auto it = blocks_.find(address);
  if (it == blocks_.end() || !it->second.live) {
    problems_.push_back("test took " + hex(address) + ", which is no live block");
  } else {
    // The block no longer counts as a leak, but its entry stays, so a later release by the code is
    // reported as a double release.
    it->second.live = false;
  }
}

std::uint32_t FakeRuntime::allocate(std::uint32_t size) {
  // Filled with a pattern so that a missing terminator shows.
  const std::uint32_t at = machine_.heap_block(size, 0xCD);
  blocks_[at] = {size, true};
  return at;
}

std::uint32_t FakeRuntime::new_text(const std::string& text) {
  // One byte more than the text for the NUL: "ab" takes a block of 3.
  const std::uint32_t at = allocate(static_cast<std::uint32_t>(text.size() + 1));
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  machine_.write(at, bytes);
  return at;
}

// Misuse is recorded, not thrown, so the run continues. Address 0 gets no special treatment.
void FakeRuntime::release(std::uint32_t address) {
  auto it = blocks_.find(address);
  if (it != blocks_.end()) {
    if (!it->second.live) problems_.push_back("double release of " + hex(address));
    // The entry is kept and only marked dead; that is how a second release is told from an address
    // that was never handed out.
    it->second.live = false;
    return;
  }
  const std::uint32_t const_base = loaded_.bases.const_base;
  const image::Section* c = read_.image.find(image::kConstName);
  // The lower bound is tested first because the unsigned subtraction would wrap below the base.
  // With base 0x5000 and 0x100 bytes of data, 0x50FF is a constant and 0x5100 is not.
  if (c && address >= const_base && address - const_base < c->data.size()) {
    problems_.push_back("release of a constant at const offset " + hex(address - const_base));
  } else {
    problems_.push_back("release of " + hex(address) + ", which no service handed out");
  }
}

void FakeRuntime::returns_through(const Routines& routines) {
  // The pad's ret now goes into the first routine, whose own ret goes into
  // the next, and the last one's back to the caller of the service.
  std::uint32_t esp = machine_.reg(UC_X86_REG_ESP);
  // Pushed in reverse so that the first routine ends up on top. With ESP at 0x1000 and routines A
  // and B, B goes to 0xFFC and A to 0xFF8, and three rets run A, then B, then reach the caller. An
  // empty list leaves the stack alone. Each routine must end with a plain ret.
  for (auto it = routines.rbegin(); it != routines.rend(); ++it) {
    esp -= 4;
    machine_.set_u32(esp, code_address(*it));
  }
  machine_.set_reg(UC_X86_REG_ESP, esp);
}

runtime::ProgramRuntime& FakeRuntime::attach_runtime(const forms::FormSection& forms,
                                                     runtime::WindowSystem& windows) {
  // load() has to come first, as the section bases and the code size are taken from its results.
  // The runtime holds on to this Memory object; the member order in the class destroys the runtime
  // before it.
  memory_ = std::make_unique<Memory>(*this);
  const image::Section* code = read_.image.find(image::kCodeName);
  // Once this pointer is set, delegate() stops declining and the scripted answers for the services
  // it lists are no longer used.
  runtime_ = std::make_unique<runtime::ProgramRuntime>(
      forms, loaded_.bases.code_base, code ? static_cast<std::uint32_t>(code->data.size()) : 0,
      *memory_, windows, [this](std::uint32_t address) { call_nested(address); });
  return *runtime_;
}

// A handler the runtime raises while a service runs: emulated to its end
// inside the service's hook, then the service goes on where it was.
void FakeRuntime::call_nested(std::uint32_t address) {
  // The nested run uses the same machine, so the stack pointer and the registers a caller expects
  // to keep are put back afterwards, even when the run failed. EIP is not restored here;
  // on_service() deals with it.
  const Registers saved = machine_.registers();
  if (auto run = machine_.call(address); !run) problems_.push_back(run.error().message);
  for (auto [r, v] : {std::pair{UC_X86_REG_ESP, saved.esp},
                      {UC_X86_REG_EBP, saved.ebp},
                      {UC_X86_REG_EBX, saved.ebx},
                      {UC_X86_REG_ESI, saved.esi},
                      {UC_X86_REG_EDI, saved.edi}}) {
    machine_.set_reg(r, v);
  }
  // Tells on_service() that EIP no longer stands at the service's pad.
  nested_ran_ = true;
}

bool FakeRuntime::delegate(Service service, const std::vector<std::uint32_t>& w,
                           const Registers& registers, std::uint32_t& result) {
  // False means that on_service() answers from the script instead. With a runtime attached this
  // still holds for the services not listed below, such as the DLL call and the exit.
  if (!runtime_) return false;
  const std::uint32_t esp = registers.esp;
  try {
    switch (service) {
      case Service::kCommand:
        // esp + 4 skips the return address and points at the record count, with the argument
        // records following it.
        result = runtime_->command(registers.ebx, esp + 4);
        return true;
      case Service::kPropertyRead:
        result = runtime_->property_read(w[0], w[1], w[2], w[3]);
        return true;
      case Service::kPropertyWrite:
        runtime_->property_write(w[0], w[1], w[2], w[3], w[4], w[5]);
        return true;
      case Service::kAllocate:
        result = runtime_->allocate(w[0]);
        return true;
      case Service::kRelease:
        runtime_->release(w[0]);
        return true;
      case Service::kStartWindow:
        runtime_->start_window(w[0]);
        return true;
      case Service::kMessageLoop:
        runtime_->message_loop();
        return true;
      case Service::kErrorReport:
        runtime_->error_report(w[0], w[1], w[2]);
        return true;
      case Service::kInitialise:
        runtime_->initialise(registers.eax, w[0]);
        return true;
      default:
        return false;
    }
  } catch (const std::exception& e) {
    problems_.push_back(std::string("runtime service ended the program: ") + e.what());
    // Stopping the machine ends the emulated run, and returning true lets on_service() still
    // record the call. It then sees stopped() and leaves EIP alone.
    machine_.stop();
    return true;
  }
}

void FakeRuntime::on_service(Service service) {
  ServiceCall call;
  call.service = service;
  // Taken before anything else, because both the delegated and the scripted answers change
  // registers, and some move ESP.
  call.registers = machine_.registers();
  const std::uint32_t esp = call.registers.esp;
  call.return_address = machine_.u32(esp);
  std::uint32_t count = abi::service_argument_words(service);
  if (service == Service::kCommand) {
    const std::uint32_t records = machine_.u32(esp + 4);
    if (records > 64) problems_.push_back("command with " + std::to_string(records) + " records");
    // One count word plus three words per record: two records make 7 words. The cap of 64 keeps a
    // garbage count from reading far up the stack; at most 193 words are recorded.
    count = 1 + 3 * std::min(records, 64u);
  }
  for (std::uint32_t i = 0; i < count; ++i) call.words.push_back(machine_.u32(esp + 4 + 4 * i));
  std::uint32_t result = 0;
  const auto& w = call.words;
  // A handler run inside this service can call services itself and so re-enter this function.
  // Saving and clearing the flag makes it speak for the current service alone.
  const bool outer_nested = nested_ran_;
  nested_ran_ = false;
  if (delegate(service, w, call.registers, result)) {
    if (nested_ran_ && !machine_.stopped()) {
      // EIP was left at the end of the nested run: the service's own ret is
      // done here, since going back to the pad would run the service again.
      const std::uint32_t esp = machine_.reg(UC_X86_REG_ESP);
      machine_.set_reg(UC_X86_REG_EIP, machine_.u32(esp));
      // Drops just the return address, as the pad's ret would: from ESP 0x1000 to 0x1004, with the
      // arguments left for the caller.
      machine_.set_reg(UC_X86_REG_ESP, esp + 4);
    }
    nested_ran_ = outer_nested;
    // Recorded on the way out, so calls made by nested handlers come before the service that
    // raised them.
    calls_.push_back(std::move(call));
    machine_.set_reg(UC_X86_REG_EAX, result);
    // EBP is spared because the caller's frame depends on it, and EAX carries the result.
    for (int r : {UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI, UC_X86_REG_EDI}) {
      machine_.set_reg(r, kClobbered);
    }
    return;
  }
  switch (service) {
    case Service::kErrorReport:
    case Service::kInitialise:
      break;
    case Service::kMessageLoop:
      returns_through(message_loop_events_);
      break;
    case Service::kDllCall: {
      const std::uint32_t index = call.registers.eax;
      // The index selects from the functions the loader resolved. For a bad one the cell gets the
      // sentinel, so the pad's jump does not reach the function of an earlier call.
      if (index >= loaded_.dll_functions.size()) {
        problems_.push_back("DLL call with index " + hex(index));
        machine_.set_u32(kDllJumpCell, kReturnSentinel);
      } else {
        machine_.set_u32(kDllJumpCell, loaded_.dll_functions[index]);
      }
      calls_.push_back(std::move(call));
      return;  // the function sets EAX and removes its own arguments
    }
    case Service::kCommand:
      command(call);
      // command() sets EAX itself; it is read back because the common end of this function writes
      // result there again.
      result = machine_.reg(UC_X86_REG_EAX);
      break;
    case Service::kPropertyRead: {
      if (w[3] != abi::kWholeControl) problems_.push_back("property read of an element");
      // A scripted null text matches neither kind tested below and leaves result at 0, as does an
      // unscripted property, but without a problem being recorded.
      auto it = properties_.find({w[0], w[1], w[2]});
      if (it == properties_.end()) {
        problems_.push_back("property read not scripted: form " + hex(w[0]) + " control " +
                            hex(w[1]) + " property " + hex(w[2]));
      } else if (it->second.kind == PropertyValue::Kind::kInteger) {
        result = it->second.integer;
      } else if (it->second.kind == PropertyValue::Kind::kText) {
        // Each read hands out a new tracked block, which the code has to release or it shows as a
        // leak.
        result = new_text(it->second.text);
      }
      break;
    }
    case Service::kPropertyWrite: {
      if (w[3] != abi::kWholeControl) problems_.push_back("property write of an element");
      PropertyWrite pw{w[4], w[5], {}};
      const bool is_text = w[2] == static_cast<std::uint32_t>(abi::Property::kText) ||
                           w[2] == static_cast<std::uint32_t>(abi::Property::kComboText);
      // The text is copied now, since the code may release or overwrite its block after the write.
      if (is_text && w[4] != 0) pw.text = machine_.text(w[4]);
      // A second write to the same property replaces the first; the full sequence is still in
      // calls().
      writes_[{w[0], w[1], w[2]}] = pw;
      break;
    }
    case Service::kAllocate:
      result = allocate(w[0]);
      break;
    case Service::kRelease:
      release(w[0]);
      break;
    case Service::kExit:
      exit_code_ = w[0];
      machine_.stop();
      break;
    case Service::kStartWindow:
      returns_through(start_window_events_);
      break;
  }
  calls_.push_back(std::move(call));
  machine_.set_reg(UC_X86_REG_EAX, result);
  for (int r : {UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI, UC_X86_REG_EDI}) {
    machine_.set_reg(r, kClobbered);
  }
}

void FakeRuntime::command(ServiceCall& call) {
  const std::uint32_t number = call.registers.ebx;
  const auto& w = call.words;
  std::uint32_t result = 0;
  if (number == abi::kCommandToText) {
    // Four words are the count and exactly one record, in which w[1] is the value and w[3] its
    // type word.
    if (w.size() != 4) {
      problems_.push_back("command 0x168 with " + std::to_string(w[0]) + " arguments");
    } else if (w[3] == abi::kTypeInteger) {
      // The word is read as signed, so 0xFFFFFFFF becomes "-1".
      result = new_text(std::to_string(static_cast<std::int32_t>(w[1])));
    } else if (w[3] == abi::kTypeText) {
      if (w[1] == 0) problems_.push_back("null text in an argument record");
      // A null text is reported above, yet still answered with a new block holding an empty text.
      result = new_text(w[1] ? machine_.text(w[1]) : std::string());
    } else {
      problems_.push_back("command 0x168 with type word " + hex(w[3]));
    }
  } else if (number != abi::kCommandMessageBox && number != abi::kCommandOpenWindow) {
    problems_.push_back("unknown command " + hex(number));
  }
  // Scripted events are raised whatever the command number, even for one just reported as unknown.
  if (auto it = command_events_.find(number); it != command_events_.end()) {
    returns_through(it->second);
  }
  machine_.set_reg(UC_X86_REG_EAX, result);
}

void FakeRuntime::fake_function(const FakeFunction& f) {
  const std::uint32_t esp = machine_.reg(UC_X86_REG_ESP);
  DllCall call{f.name, {}};
  // The declared size decides what is recorded, so a changed removal count does not alter it: 8
  // bytes are the two words at esp + 4 and esp + 8.
  for (std::uint32_t i = 0; i < f.declared_bytes / 4u; ++i) {
    call.words.push_back(machine_.u32(esp + 4 + 4 * i));
  }
  // Stores the low half first, the layout of a 64-bit integer in x86 memory.
  auto store64 = [&](std::uint32_t at, std::uint64_t v) {
    machine_.set_u32(at, static_cast<std::uint32_t>(v));
    machine_.set_u32(at + 4, static_cast<std::uint32_t>(v >> 32));
  };
  if (f.name == "QueryPerformanceFrequency") {
    store64(call.words[0], frequency_);
  } else if (f.name == "QueryPerformanceCounter") {
    // The count is stored before it advances: a first count of 100 with step 10 gives 100, then
    // 110.
    store64(call.words[0], counter_);
    counter_ += counter_step_;
  } else if (f.name == "IsWow64Process" && !wow64_fails_) {
    // The second argument is where the answer goes; the first, the process handle, is recorded but
    // not used.
    machine_.set_u32(call.words[1], wow64_ ? 1 : 0);
  }
  const bool failed = f.name == "IsWow64Process" && wow64_fails_;
  dll_calls_.push_back(std::move(call));
  machine_.set_reg(UC_X86_REG_EAX, failed ? 0 : 1);
  // EBX, ESI and EDI are left alone here, unlike after a service, because the Windows calling
  // convention has a function preserve them.
  for (int r : {UC_X86_REG_ECX, UC_X86_REG_EDX}) machine_.set_reg(r, kClobbered);
}

}  // namespace kv::emu
