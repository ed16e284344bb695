// The code builder's output decoded with a disassembler: the forms it
// chooses, the service stubs, the entry sequence, and that every recorded
// relocation and identifier site is the 4-byte operand of an instruction.
#include <capstone/capstone.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "codegen/routine_builder.h"
#include "tests/common/sample_program.h"

namespace kv::codegen {
namespace {

using ::testing::ElementsAreArray;

struct Decoded {
  std::uint32_t offset = 0, size = 0;
  std::string text;  // "mnemonic operands"
  std::uint8_t first = 0;
  int imm_offset = 0, imm_size = 0, disp_offset = 0, disp_size = 0;
};

std::vector<Decoded> decode(std::span<const std::uint8_t> code) {
  csh h;
  EXPECT_EQ(cs_open(CS_ARCH_X86, CS_MODE_32, &h), CS_ERR_OK);
  cs_option(h, CS_OPT_DETAIL, CS_OPT_ON);
  cs_insn* insn = nullptr;
  const std::size_t n = cs_disasm(h, code.data(), code.size(), 0, 0, &insn);
  std::vector<Decoded> out;
  std::uint32_t covered = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& enc = insn[i].detail->x86.encoding;
    out.push_back({static_cast<std::uint32_t>(insn[i].address), insn[i].size,
                   std::string(insn[i].mnemonic) + (insn[i].op_str[0] ? " " : "") + insn[i].op_str,
                   insn[i].bytes[0], enc.imm_offset, enc.imm_size, enc.disp_offset, enc.disp_size});
    covered += insn[i].size;
  }
  EXPECT_EQ(covered, code.size()) << "the code decodes as one run of instructions";
  cs_free(insn, n);
  cs_close(&h);
  return out;
}

// Numbers as the disassembler prints them: below 10 in decimal.
std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, v < 10 ? "%u" : "0x%x", v);
  return buf;
}

// Code offset of a service's stub: the stubs end the code, in their order.
std::uint32_t stub_of(const emu::SampleProgram& p, abi::Service s) {
  std::uint32_t i = 0;
  while (abi::kStubOrder[i] != s) ++i;
  return static_cast<std::uint32_t>(p.code.code.size()) - abi::kStubAreaSize + abi::kStubSize * i;
}

// A program that uses every kind of recorded operand.
struct Built {
  emu::SampleProgram p;
  std::uint32_t command_routine = 0;
};
Built build_all_forms() {
  Built b;
  b.p = emu::build_sample_program([&](CodeBuilder& cb, const emu::SampleConstants& c) {
    RoutineBuilder r(cb, 0x040153F3);
    const auto text = r.declare_local();
    const auto flag = r.declare_local();
    r.declare_balance_slot();
    b.command_routine = r.begin();
    const Argument show[] = {Argument::text(Word::immediate(Imm32::const_address(c.hint))),
                             Argument::integer(Word::number(0)), Argument::omitted_argument(),
                             Argument::omitted_argument()};
    r.command(abi::kCommandMessageBox, show);
    r.property_read(emu::kEditorForm, 0x160123D8, abi::Property::kCurrentItem);
    cb.store_var(0, x86::eax);
    cb.cmp_var(0, 74);
    cb.fld_const(c.d77_9);
    r.truncate();
    const Argument open[] = {Argument::window(emu::kDisplayForm, emu::kDisplayWindowUnit),
                             Argument::omitted_argument(), Argument::logical(true)};
    r.command(abi::kCommandOpenWindow, open);
    r.property_read(emu::kEditorForm, 0x160124A0, abi::Property::kText);
    r.store_eax(text);
    const Argument to_text[] = {Argument::text(Word::text_or_empty(text, c.empty))};
    r.command(abi::kCommandToText, to_text);
    r.property_write(emu::kDisplayForm, 0x16012425, abi::Property::kText, Word::from_local(text));
    r.release_text(text);
    const Word wow[] = {Word::number(0xFFFFFFFF), Word::address_of(flag)};
    r.dll_call(2, wow, 0x2A);
    r.return_from();
    r.end();
  });
  return b;
}

TEST(CodeBuilder, EveryRecordedSiteIsTheFourByteOperandOfAnInstruction) {
  const Built b = build_all_forms();
  const auto insns = decode(b.p.code.code);
  std::set<std::uint32_t> operands;  // code offsets of 4-byte immediates and displacements
  for (const auto& d : insns) {
    if (d.imm_size == 4) operands.insert(d.offset + static_cast<std::uint32_t>(d.imm_offset));
    if (d.disp_size == 4) operands.insert(d.offset + static_cast<std::uint32_t>(d.disp_offset));
  }
  std::map<int, int> by_kind;
  for (const auto& rel : b.p.code.relocations) {
    EXPECT_TRUE(operands.count(rel.site)) << "relocation at " << hex(rel.site);
    ++by_kind[static_cast<int>(rel.kind)];
  }
  for (std::size_t g = 0; g < image::kSiteGroupCount; ++g) {
    for (std::uint32_t site : b.p.code.sites.groups[g]) {
      EXPECT_TRUE(operands.count(site)) << "group " << g + 1 << " site " << hex(site);
    }
  }
  EXPECT_EQ(by_kind[0], 11) << "one per service stub";
  EXPECT_EQ(by_kind[1], 3) << "the hint, the double, the empty-text fallback";
  EXPECT_EQ(by_kind[2], 2);
  EXPECT_EQ(by_kind[3], 1) << "the initialisation routine's address";
  // Group 1: two forms and a control per property access, 2 for the window
  // argument and the start window's form; group 2: the DLL index; group 4:
  // the window's unit type.
  EXPECT_EQ(b.p.code.sites.group(image::SiteGroup::kIdentifier).size(), 2u * 3 + 2 + 1);
  EXPECT_EQ(b.p.code.sites.group(image::SiteGroup::kDllIndex).size(), 1u);
  EXPECT_EQ(b.p.code.sites.group(image::SiteGroup::kUnitType).size(), 1u);
}

// The forms the builder chooses: argument-record words and counts as
// four-byte pushes, the other services' small arguments as one-byte pushes,
// compares with the global in their short form when the value allows it,
// and the short jump over a text release.
TEST(CodeBuilder, ChoosesTheInstructionFormsOfEachStatement) {
  std::uint32_t start = 0, end = 0;
  const emu::SampleProgram p =
      emu::build_sample_program([&](CodeBuilder& cb, const emu::SampleConstants& c) {
        RoutineBuilder r(cb);
        const auto text = r.declare_local();
        start = r.begin();
        const Argument show[] = {Argument::text(Word::immediate(Imm32::const_address(c.hint))),
                                 Argument::integer(Word::number(0)), Argument::omitted_argument(),
                                 Argument::omitted_argument()};
        r.command(abi::kCommandMessageBox, show);
        r.property_read(emu::kEditorForm, 0x160123D8, abi::Property::kCurrentItem);
        cb.cmp_var(0, 74);
        cb.cmp_var(0, 151);
        r.store_eax(text);
        r.release_text(text);
        end = cb.offset();
        r.end();
      });
  struct Want {
    std::string text;
    std::uint32_t size;
  };
  // One line per statement.
  // clang-format off
  const std::vector<Want> want = {
      {"push ebp", 1}, {"mov ebp, esp", 2}, {"sub esp, 4", 3},
      {"mov dword ptr [ebp - 4], 0", 7},
      {"mov ebx, 6", 5}, {"call " + hex(p.zero_fill), 5},
      {"push 0x80000301", 5}, {"push 0", 5}, {"push 0", 5},
      {"push 0x80000004", 5}, {"push 0", 5}, {"push " + hex(p.constants.hint), 5},
      {"push 4", 5}, {"mov ebx, 0x300", 5}, {"call " + hex(stub_of(p, abi::Service::kCommand)), 5},
      {"add esp, 0x34", 3},
      {"push 0xffffffff", 5}, {"push 0xe", 2}, {"push 0x160123d8", 5}, {"push 0x52010001", 5},
      {"call " + hex(stub_of(p, abi::Service::kPropertyRead)), 5}, {"add esp, 0x10", 3},
      {"cmp dword ptr [0], 0x4a", 7}, {"cmp dword ptr [0], 0x97", 10},
      {"mov dword ptr [ebp - 4], eax", 3},
      {"mov ebx, dword ptr [ebp - 4]", 3}, {"test ebx, ebx", 2},
      {"je " + hex(end), 2}, {"push ebx", 1},
      {"call " + hex(stub_of(p, abi::Service::kRelease)), 5}, {"add esp, 4", 3},
  };
  // clang-format on
  std::vector<std::string> got, expected;
  for (const auto& d : decode(p.code.code)) {
    if (d.offset >= start && d.offset < end) got.push_back(d.text + " /" + std::to_string(d.size));
  }
  for (const auto& w : want) expected.push_back(w.text + " /" + std::to_string(w.size));
  EXPECT_THAT(got, ElementsAreArray(expected));
}

TEST(CodeBuilder, EntrySequenceIsTheEightSteps) {
  const Built b = build_all_forms();
  const auto insns = decode(b.p.code.code);
  const std::uint32_t stubs = static_cast<std::uint32_t>(b.p.code.code.size()) - abi::kStubAreaSize;
  auto stub = [&](abi::Service s) {
    std::uint32_t i = 0;
    while (abi::kStubOrder[i] != s) ++i;
    return hex(stubs + abi::kStubSize * i);
  };
  const std::uint32_t init_routine = b.p.code.entry - 1;
  const std::vector<std::string> want = {
      "cld",
      "fninit",
      "call " + hex(b.p.code.entry - 2),
      "mov eax, 3",
      "push " + hex(init_routine),
      "call " + stub(abi::Service::kInitialise),
      "add esp, 4",
      "call " + hex(b.p.startup),
      "push 0x52010001",
      "call " + stub(abi::Service::kStartWindow),
      "add esp, 4",
      "call " + stub(abi::Service::kMessageLoop),
      "push 0",
      "call " + stub(abi::Service::kExit),
      "add esp, 4",
      "ret",
  };
  std::vector<std::string> got;
  std::uint32_t end = 0;
  for (const auto& d : insns) {
    if (d.offset >= b.p.code.entry && d.offset < stubs) {
      got.push_back(d.text);
      end = d.offset + d.size;
    }
  }
  EXPECT_THAT(got, ElementsAreArray(want));
  EXPECT_EQ(end - b.p.code.entry, 60u) << "exit code pushed as 6A 00, everything else full size";
  EXPECT_EQ(end, stubs) << "the stubs follow the entry";
  EXPECT_EQ(b.p.code.code[init_routine], 0xC3);
  EXPECT_EQ(b.p.code.code[init_routine - 1], 0xC3);
}

TEST(CodeBuilder, ServiceStubsEndTheCodeInTheirOrder) {
  const Built b = build_all_forms();
  const auto& code = b.p.code.code;
  const std::uint32_t stubs = static_cast<std::uint32_t>(code.size()) - abi::kStubAreaSize;
  const auto insns = decode(std::span(code).subspan(stubs));
  ASSERT_EQ(insns.size(), 11u);
  std::map<std::uint32_t, image::RelocationKind> relocs;
  for (const auto& r : b.p.code.relocations) relocs[r.site] = r.kind;
  for (std::size_t i = 0; i < 11; ++i) {
    const auto cell = static_cast<std::uint32_t>(abi::kStubOrder[i]);
    EXPECT_EQ(insns[i].text, "jmp dword ptr [" + hex(cell) + "]") << "stub " << i;
    EXPECT_EQ(insns[i].size, 6u);
    const std::uint32_t site = stubs + insns[i].offset + 2;
    ASSERT_TRUE(relocs.count(site)) << "stub " << i;
    EXPECT_EQ(relocs[site], image::RelocationKind::kServiceTable);
  }
}

struct Unfinished {
  const char* name;
  void (*build)(CodeBuilder& cb);
  const char* error;
};
class RefusedProgram : public ::testing::TestWithParam<Unfinished> {};

// A program with the entry and stubs in place, made wrong by one change.
void complete(CodeBuilder& cb) {
  const Label r = cb.emit_return_routine();
  const Label init = cb.emit_return_routine();
  cb.emit_entry(r, init, r, emu::kEditorForm);
  cb.emit_service_stubs();
}

TEST_P(RefusedProgram, FinishNamesTheFault) {
  CodeBuilder cb;
  GetParam().build(cb);
  auto out = cb.finish();
  ASSERT_FALSE(out);
  EXPECT_THAT(out.error().message, ::testing::HasSubstr(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(CodeBuilder, RefusedProgram,
                         ::testing::Values(Unfinished{"HelperNeverEmitted",
                                                      [](CodeBuilder& cb) {
                                                        cb.call(cb.text_join_helper());
                                                        complete(cb);
                                                      },
                                                      "never bound"},
                                           Unfinished{"CodeAfterTheStubs",
                                                      [](CodeBuilder& cb) {
                                                        complete(cb);
                                                        cb.as().ret();
                                                      },
                                                      "after the service stubs"},
                                           Unfinished{"ShortJumpOutOfReach",
                                                      [](CodeBuilder& cb) {
                                                        const Label far = cb.new_label();
                                                        cb.jump_if(x86::CondCode::kNE, far,
                                                                   Jump::kShort);
                                                        for (int i = 0; i < 200; ++i) cb.as().nop();
                                                        cb.bind(far);
                                                        complete(cb);
                                                      },
                                                      "InvalidDisplacement"},
                                           Unfinished{"NoStubs",
                                                      [](CodeBuilder& cb) {
                                                        const Label r = cb.emit_return_routine();
                                                        cb.emit_entry(r, r, r, emu::kEditorForm);
                                                      },
                                                      "stubs not emitted"},
                                           Unfinished{"InitRoutineNotBeforeTheEntry",
                                                      [](CodeBuilder& cb) {
                                                        const Label r = cb.emit_return_routine();
                                                        cb.as().nop();
                                                        cb.emit_entry(r, r, r, emu::kEditorForm);
                                                        cb.emit_service_stubs();
                                                      },
                                                      "right before the entry"}),
                         [](const auto& info) { return std::string(info.param.name); });

void PrintTo(const Unfinished& u, std::ostream* os) { *os << u.name; }

}  // namespace
}  // namespace kv::codegen
