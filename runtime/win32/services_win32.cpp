// Service thunks. The services that take only stack words and give EAX are
// plain cdecl functions; the command, initialisation and DLL-call services
// read registers as well and start in assembly. Also the guarded call into
// compiled code and the runtime's refusal.
#include "runtime/win32/services_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "image/abi.h"
#include "runtime/core/compiled_fault.h"
#include "runtime/win32/text_codec_win32.h"
#include "runtime/win32/trace_file_win32.h"

namespace {

kv::runtime::ProgramRuntime* g_runtime = nullptr;
kv::runtime::Win32WindowSystem* g_windows = nullptr;
kv::runtime::CodeRange g_code;
// Set once the program is being ended: no compiled code runs after that.
bool g_ending = false;
// What the innermost guard caught.
struct {
  std::uint32_t exception = 0, address = 0;
} g_fault;

// The unit libraries that registered their classes, ended with the program.
std::vector<const kv::runtime::UnitLibrary*> g_started_libraries;

}  // namespace

// A guarded call's own state, kept here rather than on the stack that
// compiled code runs on: a routine that returns with ESP moved, or that
// writes below its frame, cannot change where the guard goes back to.
// The assembly below reads the fields at these offsets.
struct GuardRecord {
  std::uint32_t esp;       // 0: ESP after the guard's registration, before the call
  std::uint32_t chain;     // 4: fs:[0] before the guard
  std::uint32_t ebx;       // 8
  std::uint32_t esi;       // 12
  std::uint32_t edi;       // 16
  std::uint32_t ebp;       // 20
  std::uint32_t returned;  // 24: ESP as the routine returned
  std::uint32_t caller;    // 28: return address into call_compiled
};
static_assert(offsetof(GuardRecord, returned) == 24 && offsetof(GuardRecord, caller) == 28);

namespace {
// One record per nesting level (a handler run from a service of another
// handler); deeper nesting than this is refused before the call.
constexpr std::size_t kGuardDepth = 64;
GuardRecord g_guards[kGuardDepth];
}  // namespace

extern "C" {

// Read by the DLL-call thunk.
std::uint32_t kv_dll_count = 0;
std::uint32_t* kv_dll_functions = nullptr;
std::uint32_t kv_service_table[kv::abi::kServiceTableSize / 4];

void kv_svc_error_report(std::uint32_t code, std::uint32_t routine, std::uint32_t position) {
  g_runtime->error_report(code, routine, position);
}
std::uint32_t kv_svc_command_impl(std::uint32_t number, std::uint32_t records) {
  return g_runtime->command(number, records);
}
std::uint32_t kv_svc_property_read(std::uint32_t form, std::uint32_t control,
                                   std::uint32_t property, std::uint32_t element) {
  return g_runtime->property_read(form, control, property, element);
}
void kv_svc_property_write(std::uint32_t form, std::uint32_t control, std::uint32_t property,
                           std::uint32_t element, std::uint32_t value0, std::uint32_t value1) {
  g_runtime->property_write(form, control, property, element, value0, value1);
}
std::uint32_t kv_svc_allocate(std::uint32_t size) { return g_runtime->allocate(size); }
void kv_svc_release(std::uint32_t block) { g_runtime->release(block); }
void kv_svc_exit(std::uint32_t code) {
  g_windows->trace("exit " + std::to_string(code) + " live_blocks " +
                   std::to_string(g_runtime->live_blocks()));
  kv::runtime::end_program(code);
}
void kv_svc_message_loop() { g_runtime->message_loop(); }
void kv_svc_start_window(std::uint32_t form) { g_runtime->start_window(form); }
void kv_svc_initialise_impl(std::uint32_t value, std::uint32_t routine) {
  g_runtime->initialise(value, routine);
}
// An index outside the DLL-function table: the stack cannot be put right,
// so the program ends.
void kv_svc_bad_dll_index(std::uint32_t index) {
  g_windows->runtime_message("程序调用了不存在的 DLL 函数 " + std::to_string(index) +
                             "，无法继续运行。");
  kv::runtime::end_program(1);
}

void kv_svc_command();
void kv_svc_initialise();
void kv_svc_dll_call();
// 0 when the routine returned, 1 when its guard caught a fault. `guard`
// becomes kv_guard, the innermost guard, for the length of the call.
std::uint32_t kv_call_compiled(std::uint32_t address, GuardRecord* guard);
GuardRecord* kv_guard = nullptr;

// Read by the fault unwind: RtlUnwind.
void* kv_rtl_unwind = reinterpret_cast<void*>(&RtlUnwind);
[[noreturn]] void kv_fault_unwind(void* frame, EXCEPTION_RECORD* record);
// Where a fault resumes when the vectored handler takes it: the end of the
// innermost guarded call, with ESP given by the handler.
void kv_guard_resume();

namespace {

std::uint32_t address_of(const void* f) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(f));
}

void keep_fault(const EXCEPTION_RECORD& record) {
  g_fault.exception = record.ExceptionCode;
  g_fault.address = address_of(record.ExceptionAddress);
}

// The active guard whose registration record is `frame`, or null.
GuardRecord* guard_at(std::uint32_t frame) {
  if (!kv_guard) return nullptr;
  for (auto level = kv_guard - g_guards + 1; level > 0; --level) {
    if (g_guards[level - 1].esp == frame) return &g_guards[level - 1];
  }
  return nullptr;
}

// Whether the system's frame-based dispatch, walking fs:[0] from its head,
// reaches a guard's registration record: it stops at the chain's end (-1)
// and at the first record that is not an aligned place on this thread's
// stack, as the dispatcher does.
bool guard_reachable() {
  // The thread's own block, read from fs:[0x18] directly (the header's
  // accessor trips the compiler's bounds check).
  std::uint32_t self = 0;
  asm("movl %%fs:0x18, %0" : "=r"(self));
  const NT_TIB* tib = reinterpret_cast<const NT_TIB*>(self);
  const auto low = address_of(tib->StackLimit), high = address_of(tib->StackBase);
  std::uint32_t at = address_of(tib->ExceptionList);
  // A chain that loops does not reach the guard either.
  for (int steps = 0; steps < 4096 && at != 0xFFFFFFFF; ++steps) {
    if (at < low || at > high - 8 || (at & 3) != 0) return false;
    if (guard_at(at)) return true;
    at = address_of(reinterpret_cast<const EXCEPTION_REGISTRATION_RECORD*>(at)->Next);
  }
  return false;
}

// The last resort, called by the system before the frame-based handlers:
// it lets them be unless compiled code has cut the guard out of the chain
// (fs:[0] set to garbage or to the chain's end). Then it ends the innermost
// guarded call itself, at the guard's own stack pointer. Informational
// exceptions (debug output, thread names) are never faults.
LONG CALLBACK kv_last_resort(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& record = *info->ExceptionRecord;
  if (!kv_guard || (record.ExceptionCode >> 30) == 1 || guard_reachable()) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  keep_fault(record);
  CONTEXT& context = *info->ContextRecord;
  context.Esp = kv_guard->esp;
  context.Eip = address_of(reinterpret_cast<const void*>(&kv_guard_resume));
  context.EFlags &= ~0x500u;  // no single step (TF), direction up (DF)
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

// The guard's exception handler, entered by the system's exception
// dispatch with the registration record of a guard as `frame`. It keeps
// what happened, lets every frame inside the guard clean up, and resumes
// that guarded call at its end with the stack as it was before the call.
EXCEPTION_DISPOSITION __cdecl kv_fault_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                               void*) {
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
    return ExceptionContinueSearch;
  }
  GuardRecord* guard = guard_at(address_of(frame));
  if (!guard) return ExceptionContinueSearch;
  keep_fault(*record);
  kv_guard = guard;
  kv_fault_unwind(frame, record);
}
}

asm(R"(
  .text
  .intel_syntax noprefix
  .globl _kv_svc_command
_kv_svc_command:
  lea eax, [esp+4]
  push eax
  push ebx
  call _kv_svc_command_impl
  add esp, 8
  ret

  .globl _kv_svc_initialise
_kv_svc_initialise:
  push dword ptr [esp+4]
  push eax
  call _kv_svc_initialise_impl
  add esp, 8
  ret

  .globl _kv_svc_dll_call
_kv_svc_dll_call:
  cmp eax, dword ptr [_kv_dll_count]
  jae 1f
  push ecx
  mov ecx, dword ptr [_kv_dll_functions]
  mov eax, dword ptr [ecx+eax*4]
  pop ecx
  jmp eax
1:
  push eax
  call _kv_svc_bad_dll_index
  add esp, 4
  ret

# kv_call_compiled(address, guard): the guard is an exception registration
# record on this stack, at the head of the thread's chain (fs:[0]) for the
# length of the call, and the record `guard`, off the stack, that keeps
# ESP, the chain, the preserved registers and the way back. After the call
# only `guard` is trusted.
  .globl _kv_call_compiled
_kv_call_compiled:
  mov eax, dword ptr [esp+4]
  mov edx, dword ptr [esp+8]
  pop ecx
  mov dword ptr [edx+28], ecx
  mov dword ptr [edx+8], ebx
  mov dword ptr [edx+12], esi
  mov dword ptr [edx+16], edi
  mov dword ptr [edx+20], ebp
  push offset _kv_fault_handler
  push dword ptr fs:[0]
  mov ecx, dword ptr [esp]
  mov dword ptr [edx+4], ecx
  mov dword ptr fs:[0], esp
  mov dword ptr [edx], esp
  mov dword ptr [_kv_guard], edx
  cld
  call eax
  mov edx, dword ptr [_kv_guard]
  mov dword ptr [edx+24], esp
  xor eax, eax
# The end of the guarded call, EAX its result, EDX its record.
2:
  mov esp, dword ptr [edx]
  mov ecx, dword ptr [edx+4]
  mov dword ptr fs:[0], ecx
  mov ebx, dword ptr [edx+8]
  mov esi, dword ptr [edx+12]
  mov edi, dword ptr [edx+16]
  mov ebp, dword ptr [edx+20]
  add esp, 8
  push dword ptr [edx+28]
  cld
  ret

# kv_fault_unwind(frame, record): RtlUnwind calls the handlers of the
# frames inside the guard and takes them off the chain (it keeps neither
# EBX, ESI nor EDI, so nothing is held there); then the guarded call whose
# record kv_guard names returns 1.
  .globl _kv_fault_unwind
_kv_fault_unwind:
  mov eax, dword ptr [esp+4]
  push 0
  push dword ptr [esp+12]
  push offset 3f
  push eax
  call dword ptr [_kv_rtl_unwind]
3:
  .globl _kv_guard_resume
_kv_guard_resume:
  mov edx, dword ptr [_kv_guard]
  mov eax, 1
  jmp 2b
  .att_syntax prefix
)");

namespace kv::runtime {
namespace {

void set(abi::Service s, const void* f) {
  kv_service_table[static_cast<std::uint32_t>(s) / 4] = address_of(f);
}

std::vector<std::uint32_t> g_dll_functions;

}  // namespace

void bind_services(ProgramRuntime& runtime, Win32WindowSystem& windows,
                   std::vector<std::uint32_t> dll_functions, CodeRange code) {
  g_runtime = &runtime;
  g_windows = &windows;
  g_code = code;
  g_dll_functions = std::move(dll_functions);
  kv_dll_functions = g_dll_functions.data();
  kv_dll_count = static_cast<std::uint32_t>(g_dll_functions.size());
  using abi::Service;
  set(Service::kErrorReport, reinterpret_cast<const void*>(&kv_svc_error_report));
  set(Service::kDllCall, reinterpret_cast<const void*>(&kv_svc_dll_call));
  set(Service::kCommand, reinterpret_cast<const void*>(&kv_svc_command));
  set(Service::kPropertyRead, reinterpret_cast<const void*>(&kv_svc_property_read));
  set(Service::kPropertyWrite, reinterpret_cast<const void*>(&kv_svc_property_write));
  set(Service::kAllocate, reinterpret_cast<const void*>(&kv_svc_allocate));
  set(Service::kRelease, reinterpret_cast<const void*>(&kv_svc_release));
  set(Service::kExit, reinterpret_cast<const void*>(&kv_svc_exit));
  set(Service::kMessageLoop, reinterpret_cast<const void*>(&kv_svc_message_loop));
  set(Service::kStartWindow, reinterpret_cast<const void*>(&kv_svc_start_window));
  set(Service::kInitialise, reinterpret_cast<const void*>(&kv_svc_initialise));
}

std::uint32_t service_table_address() { return address_of(kv_service_table); }

void call_compiled(std::uint32_t address) {
  if (g_ending) return;
  GuardRecord* outer = kv_guard;
  const std::size_t level = outer ? static_cast<std::size_t>(outer - g_guards) + 1 : 0;
  if (level == kGuardDepth) {
    const std::string depth = std::to_string(kGuardDepth);
    refuse("编译代码的调用嵌套超过 " + depth + " 层，程序无法继续运行。",
           "compiled code calls nest deeper than " + depth + " levels");
  }
  GuardRecord& guard = g_guards[level];
  const std::uint32_t faulted = kv_call_compiled(address, &guard);
  kv_guard = outer;
  CompiledFault fault{address, g_fault.exception, g_fault.address};
  if (faulted == 0) {
    // Both unsigned: the difference as a signed distance.
    fault = {address, 0, 0, static_cast<std::int32_t>(guard.returned - guard.esp)};
    if (fault.stack_moved == 0) return;
  }
  const std::string message = fault_message(fault, g_code.base, g_code.size);
  if (g_windows) {
    std::string line = "fault " + message;
    std::replace(line.begin(), line.end(), '\n', ' ');
    g_windows->trace(line);
  }
  end_with_box(message, kCompiledFaultExitCode);
}

void install_last_resort() { AddVectoredExceptionHandler(0, &kv_last_resort); }

void started_unit_library(const UnitLibrary& library) { g_started_libraries.push_back(&library); }

void close_program() {
  if (g_windows) g_windows->close();
  // The windows of the libraries' classes are gone with the window system.
  for (const UnitLibrary* library : g_started_libraries) library->end();
  g_started_libraries.clear();
}

void end_program(std::uint32_t exit_code) {
  g_ending = true;
  close_program();
  ExitProcess(exit_code);
}

void end_with_box(std::string_view utf8, std::uint32_t exit_code) {
  g_ending = true;
  // Task-modal with no owner: every window of the program is disabled
  // while the box shows, so no event reaches compiled code meanwhile.
  MessageBoxW(nullptr, wide_from_utf8(utf8).c_str(), kRuntimeBoxTitle,
              MB_OK | MB_ICONERROR | MB_TASKMODAL);
  // The windows, once there are any, end before the process does.
  end_program(exit_code);
}

void refuse(std::string_view box_utf8, std::string_view trace_english) {
  win32::runtime_trace().write("refused: " + std::string(trace_english));
  end_with_box(box_utf8, kRefusedExitCode);
}

void refuse(std::string_view headline, const Error& error) {
  refuse(std::string(headline) + user_text(error), error.message);
}

}  // namespace kv::runtime
