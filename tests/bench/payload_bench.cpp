// The launcher's payload work - read (a copy of the payload bytes into a
// fresh buffer, as ReadFile does from the file cache), unscramble, fields,
// inflate, record walk - against zlib's uncompress alone on the same
// stream, for a 1 MiB and a 64 MiB archive. Prints the ratio of the two
// (best of the repetitions) per size; the goal is at most 1.10 against
// uncompress into a fresh block like the launcher's.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/host/payload_file.h"
#include "launcher/payload.h"

namespace {

using namespace kv::payload;

#if defined(__OPTIMIZE__) && defined(NDEBUG)
constexpr const char* kOptimised = "optimised, assertions off";
#else
constexpr const char* kOptimised =
    "NOT optimised: timings mean little (build with scripts/build.sh)";
#endif

// Files that compress about as well as libraries do (about 2.5 : 1):
// repeated stretches mixed with bytes from a skewed alphabet.
std::vector<ArchiveFile> make_files(std::size_t total) {
  std::vector<ArchiveFile> files;
  std::uint32_t x = 0x12345678;
  const std::size_t file_size = std::max<std::size_t>(total / 8, 1);
  for (std::size_t made = 0, i = 0; made < total; ++i) {
    ArchiveFile f;
    f.name = i == 0 ? "krnln.fne" : "lib" + std::to_string(i) + ".fne";
    const std::size_t n = std::min(file_size, total - made);
    f.data.resize(n);
    for (std::size_t j = 0; j < n;) {
      x = x * 1103515245u + 12345u;
      if ((x >> 28) < 2 && j > 64) {  // repeat an earlier stretch
        const std::size_t len = std::min<std::size_t>(4 + ((x >> 8) & 15), n - j);
        const std::size_t back = 1 + ((x >> 14) & 63);
        for (std::size_t k = 0; k < len; ++k, ++j) f.data[j] = f.data[j - back];
      } else {
        const std::uint8_t common[] = {0x00, 0xFF, 0x8B, 0x89, 0x45, 0x24, 0xE8, 0x0F};
        f.data[j++] = (x >> 31) ? common[(x >> 20) & 7] : static_cast<std::uint8_t>(x >> 20);
      }
    }
    made += n;
    files.push_back(std::move(f));
  }
  return files;
}

struct Fixture {
  std::vector<std::uint8_t> payload;  // as stored: scrambled
  std::vector<std::uint8_t> stream;   // the same stream, plain
  std::uint32_t archive_size = 0;
};

const Fixture& fixture(std::size_t mib) {
  static std::map<std::size_t, std::unique_ptr<Fixture>> cache;
  auto& slot = cache[mib];
  if (!slot) {
    slot = std::make_unique<Fixture>();
    const auto archive = build_archive(make_files(mib << 20));
    PayloadParts parts;
    parts.key = 0x4B56A5E1;
    parts.uncompressed_size = static_cast<std::uint32_t>(archive.size());
    parts.stream = compress_archive(archive);
    slot->stream = parts.stream;
    slot->payload = build_payload(parts);
    slot->archive_size = parts.uncompressed_size;
  }
  return *slot;
}

// zlib's uncompress alone. The launcher inflates into a block it has just
// allocated, whose pages are touched for the first time; the baseline does
// the same (fresh_output) or reuses one block (warm_output, for reference).
void uncompress_only(benchmark::State& state, bool fresh_output) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[f.archive_size]);
  for (auto _ : state) {
    if (fresh_output) out.reset(new std::uint8_t[f.archive_size]);
    uLongf n = f.archive_size;
    if (uncompress(out.get(), &n, f.stream.data(), static_cast<uLong>(f.stream.size())) != Z_OK) {
      state.SkipWithError("uncompress failed");
      break;
    }
    benchmark::DoNotOptimize(out.get());
  }
}

void launcher_payload(benchmark::State& state) {
  const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // One block for the payload, a second for the archive, as the launcher.
    std::unique_ptr<std::uint8_t[]> held(new std::uint8_t[f.payload.size()]);
    std::memcpy(held.get(), f.payload.data(), f.payload.size());
    std::span<std::uint8_t> payload(held.get(), f.payload.size());
    PayloadHeader header;
    std::string_view name;
    std::uint32_t size = 0;
    if (!check_payload(payload) || !read_header(payload, header)) {
      state.SkipWithError("payload check");
      break;
    }
    scramble(scrambled_region(payload), header.key);
    kv::ByteReader reader(payload);
    if (!reader.seek(kRegionOffset) || !read_name(reader, name) ||
        !read_archive_header(reader, size, kUnbounded)) {
      state.SkipWithError("fields");
      break;
    }
    std::unique_ptr<std::uint8_t[]> archive(new std::uint8_t[size]);
    std::size_t produced = 0;
    if (!inflate_archive(payload.subspan(reader.offset()), std::span(archive.get(), size),
                         produced)) {
      state.SkipWithError("inflate failed");
      break;
    }
    held.reset();
    RecordWalk walk(std::span<const std::uint8_t>(archive.get(), produced));
    ArchiveRecord record;
    std::size_t bytes = 0;
    while (walk.next(record)) bytes += record.data.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["payload_MiB"] = static_cast<double>(f.payload.size()) / (1 << 20);
}

BENCHMARK_CAPTURE(uncompress_only, fresh_output, true)
    ->Arg(1)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK_CAPTURE(uncompress_only, warm_output, false)
    ->Arg(1)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK(launcher_payload)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Keeps the best CPU time of each benchmark across repetitions: the
// machine is shared, and CPU time is what other processes disturb least.
//
// The context it prints says how this program was compiled instead of the
// library's own note: Debian builds the benchmark library without NDEBUG,
// so that note always calls it a debug build, while the timed loops and the
// payload code are compiled here.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  bool ReportContext(const Context& context) override {
    name_field_width_ = context.name_field_width;
    printed_header_ = false;
    prev_counters_.clear();
    const auto& cpu = context.cpu_info;
    std::fprintf(stderr, "Run on (%d X %.0f MHz CPU s)\n", cpu.num_cpus,
                 cpu.cycles_per_second / 1e6);
    if (!cpu.load_avg.empty()) {
      std::fprintf(stderr, "Load average:");
      for (double l : cpu.load_avg) std::fprintf(stderr, " %.2f", l);
      std::fprintf(stderr, "\n");
    }
    std::fprintf(stderr, "Timed loops and payload code: %s\n", kOptimised);
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      auto [it, fresh] = best.try_emplace(r.benchmark_name(), std::numeric_limits<double>::max());
      it->second = std::min(it->second, r.GetAdjustedCPUTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> best;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* size : {"1", "64"}) {
    const std::string suffix = std::string("/") + size + "/repeats:5";
    const auto launcher = reporter.best.find("launcher_payload" + suffix);
    if (launcher == reporter.best.end()) continue;
    for (const char* baseline : {"fresh_output", "warm_output"}) {
      const auto b = reporter.best.find(std::string("uncompress_only/") + baseline + suffix);
      if (b == reporter.best.end()) continue;
      std::printf(
          "%s MiB archive, CPU time: launcher %.3f ms, uncompress alone (%s) %.3f ms, ratio "
          "%.3f%s\n",
          size, launcher->second, baseline, b->second, launcher->second / b->second,
          std::strcmp(baseline, "fresh_output") == 0 ? " (goal <= 1.10)" : "");
    }
  }
  benchmark::Shutdown();
  return 0;
}
