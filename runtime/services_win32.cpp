// Service thunks. The services that take only stack words and give EAX are
// plain cdecl functions; the command, initialisation and DLL-call services
// read registers as well and start in assembly.
#include "runtime/services_win32.h"

#include <windows.h>

#include "image/abi.h"

namespace {

kv::runtime::ProgramRuntime* g_runtime = nullptr;
kv::runtime::WindowSystem* g_windows = nullptr;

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
void kv_call_compiled(std::uint32_t address);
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

  .globl _kv_call_compiled
_kv_call_compiled:
  push ebp
  push ebx
  push esi
  push edi
  mov eax, dword ptr [esp+20]
  cld
  call eax
  pop edi
  pop esi
  pop ebx
  pop ebp
  ret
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
                   std::vector<std::uint32_t> dll_functions) {
  g_runtime = &runtime;
  g_windows = &windows;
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

void call_compiled(std::uint32_t address) { kv_call_compiled(address); }

}  // namespace kv::runtime
