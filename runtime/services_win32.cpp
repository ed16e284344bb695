// Service thunks. The services that take only stack words and give EAX are
// plain cdecl functions; the command, initialisation and DLL-call services
// read registers as well and start in assembly. Also the guarded call into
// compiled code and the runtime's refusal.
#include "runtime/services_win32.h"

#include <windows.h>

#include <algorithm>

#include "image/abi.h"
#include "runtime/compiled_fault.h"
#include "runtime/text_codec_win32.h"

namespace {

kv::runtime::ProgramRuntime* g_runtime = nullptr;
kv::runtime::WindowSystem* g_windows = nullptr;
kv::runtime::CodeRange g_code;
// Set once the program is being ended: no compiled code runs after that.
bool g_ending = false;
// What the innermost guard caught.
struct {
  std::uint32_t exception = 0, address = 0;
} g_fault;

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
  g_windows->end_program(code);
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
  g_windows->end_program(1);
}

void kv_svc_command();
void kv_svc_initialise();
void kv_svc_dll_call();
// 0 when the routine returned, 1 when its guard caught a fault.
std::uint32_t kv_call_compiled(std::uint32_t address);

// Read by the fault unwind: RtlUnwind, and the guard's record while the
// stack is unwound to it.
void* kv_rtl_unwind = reinterpret_cast<void*>(&RtlUnwind);
void* kv_unwind_frame = nullptr;
[[noreturn]] void kv_fault_unwind(void* frame, EXCEPTION_RECORD* record);

// The guard's exception handler, entered by the system's exception
// dispatch with the registration record of the guard as `frame`. It keeps
// what happened, lets every frame inside the guard clean up, and resumes
// the guarded call at its end with the stack as it was before the call.
EXCEPTION_DISPOSITION __cdecl kv_fault_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                               void*) {
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
    return ExceptionContinueSearch;
  }
  g_fault.exception = record->ExceptionCode;
  g_fault.address =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(record->ExceptionAddress));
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

# The guard is an exception registration record on this stack, at the head
# of the thread's chain (fs:[0]) for the length of the call.
  .globl _kv_call_compiled
_kv_call_compiled:
  push ebp
  push ebx
  push esi
  push edi
  mov eax, dword ptr [esp+20]
  push offset _kv_fault_handler
  push dword ptr fs:[0]
  mov dword ptr fs:[0], esp
  cld
  call eax
  xor eax, eax
2:
  pop ecx
  mov dword ptr fs:[0], ecx
  add esp, 4
  pop edi
  pop esi
  pop ebx
  pop ebp
  ret

# kv_fault_unwind(frame, record): RtlUnwind calls the handlers of the
# frames inside the guard and takes them off the chain (it keeps neither
# EBX, ESI nor EDI, so nothing is held there); then the stack goes back to
# the guard's record and the guarded call returns 1.
  .globl _kv_fault_unwind
_kv_fault_unwind:
  mov eax, dword ptr [esp+4]
  mov dword ptr [_kv_unwind_frame], eax
  push 0
  push dword ptr [esp+12]
  push offset 3f
  push eax
  call dword ptr [_kv_rtl_unwind]
3:
  mov esp, dword ptr [_kv_unwind_frame]
  cld
  mov eax, 1
  jmp 2b
  .att_syntax prefix
)");

namespace kv::runtime {
namespace {

std::uint32_t address_of(const void* f) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(f));
}

void set(abi::Service s, const void* f) {
  kv_service_table[static_cast<std::uint32_t>(s) / 4] = address_of(f);
}

std::vector<std::uint32_t> g_dll_functions;

}  // namespace

void bind_services(ProgramRuntime& runtime, WindowSystem& windows,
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
  if (g_ending || kv_call_compiled(address) == 0) return;
  const CompiledFault fault{address, g_fault.exception, g_fault.address};
  const std::string message = fault_message(fault, g_code.base, g_code.size);
  if (g_windows) {
    std::string line = "fault " + message;
    std::replace(line.begin(), line.end(), '\n', ' ');
    g_windows->trace(line);
  }
  refuse(message);
}

void refuse(std::string_view utf8) {
  g_ending = true;
  // Task-modal with no owner: every window of the program is disabled
  // while the box shows, so no event reaches compiled code meanwhile.
  MessageBoxW(nullptr, wide_from_utf8(utf8).c_str(), L"运行时错误",
              MB_OK | MB_ICONERROR | MB_TASKMODAL);
  // The windows, once there are any, end before the process does.
  if (g_windows) g_windows->end_program(kRefusedExitCode);
  ExitProcess(kRefusedExitCode);
}

}  // namespace kv::runtime
