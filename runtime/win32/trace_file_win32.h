// The runtime's trace for the tests: one line for each step, appended to
// the file that KV_RUNTIME_TRACE names (nothing when it is not set). With
// KV_RUNTIME_TRACE_CLOCK set as well, each line ends with a tab and the
// performance counter in milliseconds (under Wine the clock of its own
// debug timestamps), for start-up measurements. The process has one trace,
// runtime_trace(): the window system writes to it, and so does a refusal
// that comes before there is a window system.
#pragma once

#include <windows.h>

#include <string_view>

namespace kv::runtime::win32 {

class TraceFile {
 public:
  TraceFile();
  ~TraceFile() { close(); }
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  void write(std::string_view line);
  void close();

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  LARGE_INTEGER clock_frequency_{};
};

// The process's trace, opened at its first use.
TraceFile& runtime_trace();

}  // namespace kv::runtime::win32
