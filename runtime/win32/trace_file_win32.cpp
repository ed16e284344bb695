// The trace file.
#include "runtime/win32/trace_file_win32.h"

#include <string>

namespace kv::runtime::win32 {

TraceFile::TraceFile() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"KV_RUNTIME_TRACE", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  file_ = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (GetEnvironmentVariableW(L"KV_RUNTIME_TRACE_CLOCK", nullptr, 0) > 0) {
    QueryPerformanceFrequency(&clock_frequency_);
  }
}

void TraceFile::write(std::string_view line) {
  if (file_ == INVALID_HANDLE_VALUE) return;
  std::string out(line);
  if (clock_frequency_.QuadPart > 0) {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const auto tenths = now.QuadPart * 10000 / clock_frequency_.QuadPart;
    out += '\t' + std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10);
  }
  out += '\n';
  DWORD written = 0;
  WriteFile(file_, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

TraceFile& runtime_trace() {
  // Never destroyed: the window system closes it on the program's thread,
  // and a destructor would run as the library unloads, under the loader lock.
  static TraceFile* const trace = new TraceFile;
  return *trace;
}

void TraceFile::close() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

}  // namespace kv::runtime::win32
