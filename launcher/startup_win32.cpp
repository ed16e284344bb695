// The executable's own start-up: the launcher links no C runtime, so this
// file gives it an entry point, the few memory routines that the compiler
// and zlib call, and the section that holds the program image.
#include <windows.h>

#include <cstddef>

#include "launcher/main_sequence.h"
#include "launcher/pe_sections.h"
#include "launcher/system_win32.h"

// The program image's section: writable and executable, zeros in the file
// until kvtool exe build writes the image from its first byte, and
// pe::kImageSectionSize bytes large (the container test checks it; the size
// is set in WinMainCRTStartup below). The linker script places it as the
// second ".data" section; the launcher finds it through its own section
// table, not through a symbol.
asm(".section .kvimage,\"dwx\"\n"
    ".space kv_image_section_size\n"
    ".text\n");

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  kv::launcher::Win32System system(instance);
  return kv::launcher::run_main_sequence(system);
}

extern "C" {

void __stdcall WinMainCRTStartup() {
  // The image section's size, for the directive above: a compiler constant
  // reaches the assembler only as an operand. Nothing is emitted here.
  asm(".set kv_image_section_size, %c0" ::"i"(kv::pe::kImageSectionSize));
  char no_command_line[] = "";
  ExitProcess(static_cast<UINT>(
      WinMain(GetModuleHandleA(nullptr), nullptr, no_command_line, SW_SHOWDEFAULT)));
}

// This file is compiled with -fno-builtin and without loop-to-call
// rewriting, so these loops do not turn into calls to themselves.
void* memcpy(void* dst, const void* src, std::size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  while (n-- != 0) *d++ = *s++;
  return dst;
}

void* memmove(void* dst, const void* src, std::size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  if (d < s) {
    while (n-- != 0) *d++ = *s++;
  } else {
    while (n-- != 0) d[n] = s[n];
  }
  return dst;
}

void* memset(void* dst, int value, std::size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  while (n-- != 0) *d++ = static_cast<unsigned char>(value);
  return dst;
}

int memcmp(const void* a, const void* b, std::size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (; n != 0; --n, ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* s, int value, std::size_t n) {
  auto* p = static_cast<unsigned char*>(const_cast<void*>(s));
  for (; n != 0; --n, ++p) {
    if (*p == static_cast<unsigned char>(value)) return p;
  }
  return nullptr;
}

std::size_t strlen(const char* s) {
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// zlib's allocator: the process heap.
void* malloc(std::size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void* calloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > static_cast<std::size_t>(-1) / size) return nullptr;
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, count * size);
}

void free(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

// Called only through a damaged object; there is no runtime to report it.
void __cxa_pure_virtual() { ExitProcess(0); }

}  // extern "C"
