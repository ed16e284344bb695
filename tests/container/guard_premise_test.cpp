// What the runtime's fault guard relies on in krnln.fnr as built: Windows
// calls a frame-based exception handler of an image only when the image
// does not carry the NO_SEH flag and, when it has a load-config directory
// with a SafeSEH table, only when that table lists the handler. The
// guard's handler is found from the code itself: the one place that pushes
// an address and then fs:[0], building the guard's registration record.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/hex_text.h"
#include "launcher/host/container.h"

namespace kv {
namespace {

constexpr std::uint16_t kNoSeh = 0x0400;
constexpr std::uint32_t kDirectoryLoadConfig = 10;
// IMAGE_LOAD_CONFIG_DIRECTORY32: its size first, the SafeSEH table's
// address and count at 64 and 68.
constexpr std::uint32_t kSafeSehTableAt = 64, kSafeSehCountAt = 68, kSafeSehEnd = 72;
constexpr std::uint32_t kDllCharacteristicsAt = 24 + 70;  // from "PE\0\0"
constexpr std::uint32_t kDirectoriesAt = 24 + 96;

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t get_u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 |
         static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}
void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// The file offset of `size` bytes at an RVA, when a section stores them.
std::optional<std::size_t> file_offset(const container::Executable& exe, std::uint32_t rva,
                                       std::uint32_t size) {
  for (const auto& s : exe.sections) {
    const std::uint64_t into = std::uint64_t{rva} - s.virtual_address;
    if (rva >= s.virtual_address && into + size <= s.raw_size) return s.raw_offset + into;
  }
  return std::nullopt;
}

// The RVAs that the code pushes just before it pushes fs:[0].
std::vector<std::uint32_t> registration_handlers(const std::vector<std::uint8_t>& file,
                                                 const container::Executable& exe) {
  std::vector<std::uint32_t> handlers;
  const pe::SectionHeader& text = exe.sections.at(0);
  csh cs = 0;
  if (cs_open(CS_ARCH_X86, CS_MODE_32, &cs) != CS_ERR_OK) return handlers;
  cs_option(cs, CS_OPT_DETAIL, CS_OPT_ON);
  // Data between the functions is stepped over, not the end of the listing.
  cs_option(cs, CS_OPT_SKIPDATA, CS_OPT_ON);
  cs_insn* insn = nullptr;
  const std::size_t n = cs_disasm(cs, file.data() + text.raw_offset, text.raw_size,
                                  exe.headers.image_base + text.virtual_address, 0, &insn);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const cs_insn& a = insn[i];
    const cs_insn& b = insn[i + 1];
    if (a.id != X86_INS_PUSH || b.id != X86_INS_PUSH || !a.detail || !b.detail) continue;
    const cs_x86& pa = a.detail->x86;
    const cs_x86& pb = b.detail->x86;
    if (pa.op_count != 1 || pa.operands[0].type != X86_OP_IMM || pb.op_count != 1 ||
        pb.operands[0].type != X86_OP_MEM) {
      continue;
    }
    const x86_op_mem& m = pb.operands[0].mem;
    if (m.segment == X86_REG_FS && m.base == X86_REG_INVALID && m.index == X86_REG_INVALID &&
        m.disp == 0) {
      handlers.push_back(static_cast<std::uint32_t>(pa.operands[0].imm) - exe.headers.image_base);
    }
  }
  cs_free(insn, n);
  cs_close(&cs);
  return handlers;
}

// Why Windows would not call the guard's handler in this library; empty
// when it would.
std::string premise_problem(const std::vector<std::uint8_t>& file) {
  const auto exe = container::read_executable(file);
  if (!exe) return "unreadable: " + exe.error().message;
  const auto handlers = registration_handlers(file, *exe);
  if (handlers.size() != 1) {
    return "the code builds " + std::to_string(handlers.size()) +
           " exception registration records instead of the guard's one";
  }
  const std::uint32_t handler = handlers[0];
  if (exe->headers.dll_characteristics & kNoSeh) return "the library carries the NO_SEH flag";
  const pe::DataDirectory& config = exe->headers.directories[kDirectoryLoadConfig];
  if (config.rva == 0) return {};
  const auto at = file_offset(*exe, config.rva, 4);
  if (!at) return "the load-config directory lies outside the sections";
  // A directory too short for the SafeSEH fields has no table.
  if (get_u32(file, *at) < kSafeSehEnd) return {};
  const auto fields = file_offset(*exe, config.rva, kSafeSehEnd);
  if (!fields) return "the load-config directory lies outside the sections";
  const std::uint32_t table = get_u32(file, *fields + kSafeSehTableAt);
  const std::uint32_t count = get_u32(file, *fields + kSafeSehCountAt);
  if (table == 0) return {};
  const auto entries = file_offset(*exe, table - exe->headers.image_base, 4 * count);
  if (!entries) return "the SafeSEH table lies outside the sections";
  for (std::uint32_t i = 0; i < count; ++i) {
    if (get_u32(file, *entries + 4 * i) == handler) return {};
  }
  return "the SafeSEH table (" + std::to_string(count) + " handlers) does not list the guard's " +
         "handler at RVA " + hex8_text(handler);
}

const std::vector<std::uint8_t>& kernel_library() {
  static const auto bytes = read_bytes(std::string(KV_DIST_DIR) + "/krnln.fnr");
  return bytes;
}

// A copy of the library with a load-config directory in its last
// section, whose SafeSEH table lists `listed` (RVAs).
std::vector<std::uint8_t> with_safe_seh(std::vector<std::uint8_t> file,
                                        const std::vector<std::uint32_t>& listed) {
  const auto exe = container::read_executable(file);
  EXPECT_TRUE(exe);
  const pe::SectionHeader& last = exe->sections.back();
  EXPECT_GE(last.raw_size, kSafeSehEnd + 4 * listed.size());
  const std::size_t at = last.raw_offset;
  for (std::size_t i = 0; i < kSafeSehEnd; ++i) file.at(at + i) = 0;
  put_u32(file, at, kSafeSehEnd);
  put_u32(file, at + kSafeSehTableAt, exe->headers.image_base + last.virtual_address + kSafeSehEnd);
  put_u32(file, at + kSafeSehCountAt, static_cast<std::uint32_t>(listed.size()));
  for (std::size_t i = 0; i < listed.size(); ++i) {
    put_u32(file, at + kSafeSehEnd + 4 * i, listed[i]);
  }
  const std::size_t directory = exe->headers.nt_offset + kDirectoriesAt + 8 * kDirectoryLoadConfig;
  put_u32(file, directory, last.virtual_address);
  put_u32(file, directory + 4, kSafeSehEnd);
  return file;
}

TEST(GuardPremise, WindowsCallsTheGuardsHandlerInTheKernelLibrary) {
  ASSERT_FALSE(kernel_library().empty()) << KV_DIST_DIR "/krnln.fnr";
  EXPECT_EQ(premise_problem(kernel_library()), "");
}

// The check itself, on copies of the library that a toolchain could make.
TEST(GuardPremise, TheCheckFindsAFlagOrTableThatDisablesTheHandler) {
  ASSERT_FALSE(kernel_library().empty());
  const auto exe = container::read_executable(kernel_library());
  ASSERT_TRUE(exe);
  const auto handlers = registration_handlers(kernel_library(), *exe);
  ASSERT_EQ(handlers.size(), 1u);
  const std::uint32_t handler = handlers[0];
  struct Case {
    const char* name;
    std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)> change;
    std::string problem;
  };
  const Case cases[] = {
      {"NO_SEH",
       [&](std::vector<std::uint8_t> f) {
         f.at(exe->headers.nt_offset + kDllCharacteristicsAt + 1) |= kNoSeh >> 8;
         return f;
       },
       "the library carries the NO_SEH flag"},
      {"a SafeSEH table without the handler",
       [&](std::vector<std::uint8_t> f) { return with_safe_seh(f, {handler + 16}); },
       "the SafeSEH table (1 handlers) does not list the guard's handler at RVA " +
           hex8_text(handler)},
      {"an empty SafeSEH table", [&](std::vector<std::uint8_t> f) { return with_safe_seh(f, {}); },
       "the SafeSEH table (0 handlers) does not list the guard's handler at RVA " +
           hex8_text(handler)},
      {"a SafeSEH table that lists the handler",
       [&](std::vector<std::uint8_t> f) {
         return with_safe_seh(f, {handler - 32, handler});
       },
       ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(premise_problem(c.change(kernel_library())), c.problem) << c.name;
  }
}

}  // namespace
}  // namespace kv
