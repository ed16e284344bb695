// The image reader on images laid out to make it slow: a chain of many
// sections, and a DLL-function table whose entries all name one long text.
// The time per section or per entry should stay flat as the counts grow
// (the reader once searched the names per section and copied the text per
// entry: 80,000 headers took 8 s, 40,000 entries 9.5 s).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "image/image_reader.h"
#include "image/image_writer.h"
#include "inspect/image_printer.h"

namespace {

using namespace kv::image;

// const, code (one word naming DLL function 0), var, then `extra` empty
// sections with names of their own; `entries` DLL functions naming one
// text of `text_size` bytes.
std::vector<std::uint8_t> make_image(std::size_t extra, std::size_t entries,
                                     std::size_t text_size) {
  ProgramImage img;
  img.libraries = standard_libraries();
  std::vector<std::uint8_t> pool(text_size, 'x');
  pool.push_back(0);
  img.sections.push_back(
      Section{"const", kFlagPresent, static_cast<std::uint32_t>(pool.size()), true, pool, {}});
  img.sections.push_back(Section{"code", kFlagPresent | kFlagCode, 4, true, {0, 0, 0, 0}, {}});
  img.sections.push_back(Section{"var", kFlagPresent | kFlagVar, 4, false, {}, {}});
  for (std::size_t i = 0; i < extra; ++i) {
    img.sections.push_back(Section{"s" + std::to_string(i), kFlagPresent, 0, true, {}, {}});
  }
  img.dll_functions.assign(entries, DllFunction{0, 0});
  auto written = write_image(img);
  if (!written) throw std::runtime_error(written.error().message);
  return written->bytes;
}

void BM_ReadSectionChain(benchmark::State& state) {
  const auto bytes = make_image(static_cast<std::size_t>(state.range(0)), 1, 16);
  for (auto _ : state) {
    auto read = read_image(bytes);
    if (!read) state.SkipWithError(read.error().message.c_str());
    benchmark::DoNotOptimize(read);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadSectionChain)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

void BM_ReadAndListDllTable(benchmark::State& state) {
  const auto bytes = make_image(0, static_cast<std::size_t>(state.range(0)), 256 * 1024);
  for (auto _ : state) {
    auto read = read_image(bytes);
    if (!read) state.SkipWithError(read.error().message.c_str());
    benchmark::DoNotOptimize(print_image(*read, {}));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadAndListDllTable)->Arg(5000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
