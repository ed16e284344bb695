// Compiled code meets the runtime: argument records, support routines, the
// stack balance check and the entry sequence, run in the emulator against
// the recording fake runtime.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstring>

#include "codegen/routine_builder.h"
#include "tests/emu/routine_fixture.h"

namespace kv::emu {
namespace {

using abi::Service;
using codegen::Argument;
using codegen::CodeBuilder;
using codegen::Imm32;
using codegen::Label;
using codegen::RoutineBuilder;
using codegen::Word;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
namespace x86 = codegen::x86;

// Parameterised cases print as their name.
template <typename Case>
requires requires(const Case& c) { c.name; }
// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter. The
// constraint limits it to types with a name member, so other types keep their usual printing.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

TEST(EntrySequence, RunsFromInitialisationToExitWithEveryCallRecorded) {
  const SampleProgram p = build_sample_program();
  FakeRuntime rt;
  ASSERT_TRUE(rt.load(p.bytes));
  // A key that no hook has touched reads as 0 through operator[], so the check that the
  // initialisation routine never ran needs no entry of its own.
  std::map<std::uint32_t, int> executed;
  // The routine's offset is derived from the layout of the sample: it is the single byte just
  // before the entry. If the sample's code is laid out differently, this subtraction must follow.
  const std::uint32_t init_routine = p.code.entry - 1;
  for (std::uint32_t off : {p.startup, p.empty_routine, init_routine}) {
    // The offset is captured by value because the loop variable is gone when the hook fires. The
    // counter map is captured by reference and so has to outlive the run.
    rt.machine().at_address(rt.code_address(off), [&executed, off] { ++executed[off]; });
  }
  auto run = rt.run_entry();
  ASSERT_TRUE(run) << run.error().message;

  std::vector<Service> order;
  for (const auto& c : rt.calls()) order.push_back(c.service);
  EXPECT_THAT(order, ElementsAre(Service::kInitialise, Service::kStartWindow, Service::kMessageLoop,
                                 Service::kExit));
  const auto& init = rt.calls()[0];
  EXPECT_EQ(init.registers.eax, 3u);
  // The one word passed is the loaded address of the initialisation routine, not its offset in the
  // code, so it is translated before comparing.
  EXPECT_THAT(init.words, ElementsAre(rt.code_address(init_routine)));
  EXPECT_THAT(rt.calls()[1].words, ElementsAre(kEditorForm));
  EXPECT_THAT(rt.calls()[3].words, ElementsAre(0u));
  EXPECT_EQ(rt.exit_code(), 0u);
  // The start-up routine ran (and its empty callee); the initialisation
  // routine is only passed, never called by the entry.
  EXPECT_EQ(executed[p.startup], 1);
  EXPECT_EQ(executed[p.empty_routine], 1);
  EXPECT_EQ(executed[init_routine], 0);
  EXPECT_THAT(rt.problems(), IsEmpty());
}

TEST(EntrySequence, ReturnsToItsCallerWhenTheExitServiceReturns) {
  // A fake whose exit service returns: the entry's final ret must land on
  // the sentinel with the stack balanced.
  const SampleProgram p = build_sample_program();
  FakeRuntime rt;
  ASSERT_TRUE(rt.load(p.bytes));
  // The pad's address is read from the loaded table rather than assumed: entries are 32-bit
  // addresses, so byte offset 0x24 is the entry with index 9.
  const std::uint32_t exit_pad = rt.machine().u32(kServiceTable + 0x24);
  rt.machine().at_address(exit_pad, [] {});  // replaces the stopping hook
  // A known stack pointer is set before the run so that it can be compared afterwards. The return
  // address lies just below it, and the final ret pops it, which brings ESP back to exactly this
  // value.
  const std::uint32_t esp = kStackBase + kStackSize - 0x100;
  rt.machine().set_reg(UC_X86_REG_ESP, esp);
  auto run = rt.run_entry();
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(rt.machine().reg(UC_X86_REG_EIP), kReturnSentinel);
  EXPECT_EQ(rt.machine().reg(UC_X86_REG_ESP), esp);
}

// One runtime command and the stack words it must receive. The arguments come from a plain
// function pointer, so the lambdas below cannot capture; they get the sample's constants as a
// parameter because those exist only while the routine is being built.
struct CommandCase {
  const char* name;
  std::uint32_t number;
  std::vector<Argument> (*args)(const SampleConstants&);
  // Expected words; kHint stands for the hint text's address.
  std::vector<std::uint32_t> words;
};
// The constant's address is known only after loading, so the table holds this marker and the test
// replaces it. The value must not occur as a genuine expected word in a case, or that word would
// be replaced too.
constexpr std::uint32_t kHint = 0xFFFF0001;

class CommandWords : public ::testing::TestWithParam<CommandCase> {};

// Builds a routine that makes a single command call, then compares the words on the stack at that
// call with the table. The first word is the argument count and three words follow for each
// argument, so four arguments give 1 + 3 * 4 = 13 words, or 52 bytes for the caller to remove.
TEST_P(CommandWords, MatchTheArgumentRecordTable) {
  const CommandCase& k = GetParam();
  auto l = load_routine([&](RoutineBuilder& r, const SampleConstants& c) {
    r.begin();
    const auto args = k.args(c);
    r.command(k.number, args);
  });
  const std::uint32_t esp = kStackBase + kStackSize - 0x100;
  l->rt.machine().set_reg(UC_X86_REG_ESP, esp);
  auto run = l->run();
  ASSERT_TRUE(run) << run.error().message;
  const auto calls = l->rt.calls_of(Service::kCommand);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].registers.ebx, k.number);
  // The parameter is const, so the marker is replaced in a copy.
  std::vector<std::uint32_t> want = k.words;
  for (auto& w : want) {
    if (w == kHint) w = l->rt.const_address(l->program.constants.hint);
  }
  EXPECT_THAT(calls[0].words, ElementsAreArray(want));
  EXPECT_EQ(l->rt.machine().reg(UC_X86_REG_ESP), esp) << "caller removed 4 + 12n bytes";
  EXPECT_THAT(l->rt.problems(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandWords,
    ::testing::Values(
        CommandCase{"MessageBox0x300",
                    abi::kCommandMessageBox,
                    [](const SampleConstants& c) {
                      // Each record ends in its type word: 0x80000004 for the text and 0x80000301
                      // for the integer 0. An omitted argument is still passed, as three zero
                      // words, and it counts towards the leading 4.
                      return std::vector<Argument>{
                          Argument::text(Word::immediate(Imm32::const_address(c.hint))),
                          Argument::integer(Word::number(0)), Argument::omitted_argument(),
                          Argument::omitted_argument()};
                    },
                    {4, kHint, 0, 0x80000004, 0, 0, 0x80000301, 0, 0, 0, 0, 0, 0}},
        CommandCase{"OpenWindow0x320",
                    abi::kCommandOpenWindow,
                    [](const SampleConstants&) {
                      // The window argument fills all three words of its record with identifiers,
                      // while the logical value has the usual form of value, 0 and type word.
                      return std::vector<Argument>{
                          Argument::window(kDisplayForm, kDisplayWindowUnit),
                          Argument::omitted_argument(), Argument::logical(true)};
                    },
                    {3, 0x52010003, 0x06010002, 0x00010001, 0, 0, 0, 1, 0, 0x80000002}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TruncateCase {
  const char* name;
  double value;
  std::int32_t expected;
  std::uint16_t control_word;
};
class Truncation : public ::testing::TestWithParam<TruncateCase> {};

// These control words select rounding to nearest, under which a plain store would turn 77.9 into
// 78 and -1.5 into -2. The expected 77 and -1 therefore show that truncation does not depend on
// the caller's rounding mode.
TEST_P(Truncation, RoundsTowardZeroAndRestoresTheControlWord) {
  const TruncateCase& k = GetParam();
  auto l = load_routine([&](RoutineBuilder& r, const SampleConstants& c) {
    r.begin();
    // Comparing doubles exactly works here because both sides come from the same literal. Any
    // value other than 77.9 loads the -1.5 constant, so a case with a new value also needs its
    // constant chosen here.
    r.code().fld_const(k.value == 77.9 ? c.d77_9 : c.dminus1_5);
    r.truncate();
  });
  Machine& m = l->rt.machine();
  m.set_reg(UC_X86_REG_FPCW, k.control_word);
  auto run = l->run();
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(static_cast<std::int32_t>(m.reg(UC_X86_REG_EAX)), k.expected);
  // The result is a 64-bit integer in EDX:EAX, so the high half is the sign: all ones for -1, zero
  // for 77.
  EXPECT_EQ(static_cast<std::int32_t>(m.reg(UC_X86_REG_EDX)), k.expected < 0 ? -1 : 0);
  EXPECT_EQ(m.reg(UC_X86_REG_FPCW) & 0xFFFF, k.control_word);
  // Bits 11 to 13 of the status word are the top-of-stack index. Loading the constant moves it
  // from 0 to 7, and only a pop brings it back to 0.
  EXPECT_EQ((m.reg(UC_X86_REG_FPSW) >> 11) & 7, 0u) << "the value was popped";
}

INSTANTIATE_TEST_SUITE_P(Helper, Truncation,
                         ::testing::Values(TruncateCase{"Positive", 77.9, 77, 0x037F},
                                           TruncateCase{"NegativeHalf", -1.5, -1, 0x037F},
                                           TruncateCase{"OtherControlWord", 77.9, 77, 0x027F}),
                         [](const auto& info) { return std::string(info.param.name); });

struct JoinCase {
  const char* name;
  bool first_null;
  std::uint32_t asked;
  const char* joined;
};
class TextJoin : public ::testing::TestWithParam<JoinCase> {};

// The size asked for is the sum of the lengths plus one: 4 + 7 + 1 = 12 for both texts, and 0 + 7
// + 1 = 8 when the first is null, since a null text adds nothing.
TEST_P(TextJoin, AsksForTheTotalPlusNulAndCopiesTheTexts) {
  const JoinCase& k = GetParam();
  auto l = load_routine([&](RoutineBuilder& r, const SampleConstants& c) {
    r.begin();
    const Word texts[] = {
        k.first_null ? Word::number(0) : Word::immediate(Imm32::const_address(c.four)),
        Word::immediate(Imm32::const_address(c.seven))};
    r.join_texts(texts);
  });
  auto run = l->run();
  ASSERT_TRUE(run) << run.error().message;
  const auto alloc = l->rt.calls_of(Service::kAllocate);
  ASSERT_EQ(alloc.size(), 1u);
  EXPECT_THAT(alloc[0].words, ElementsAre(k.asked));
  const std::uint32_t block = l->rt.machine().reg(UC_X86_REG_EAX);
  const auto bytes = l->rt.machine().read(block, k.asked);
  // The extra byte takes in the literal's own NUL, so the terminator in the block is compared as
  // well.
  std::vector<std::uint8_t> want(k.joined, k.joined + std::strlen(k.joined) + 1);
  EXPECT_THAT(bytes, ElementsAreArray(want));
  // The routine has no release for the joined text, so the test takes the block before it asks for
  // problems.
  l->rt.take_block(block);
  EXPECT_THAT(l->rt.problems(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Helper, TextJoin,
                         ::testing::Values(JoinCase{"FourAndSeven", false, 12, "abcdefghijk"},
                                           JoinCase{"NullAndSeven", true, 8, "efghijk"}),
                         [](const auto& info) { return std::string(info.param.name); });

// EBX holds the number of words on entry, so 6 must lower ESP by 24 bytes, all of them zero.
TEST(ZeroFill, GrowsTheStackByFourBytesPerWordAndEndsWithEbxZero) {
  auto h = load_helper(&CodeBuilder::zero_fill_helper);
  Machine& m = h->rt.machine();
  const std::uint32_t helper = h->address;
  const std::uint32_t esp = kStackBase + kStackSize - 0x100;
  // The area below the stack pointer is filled with a non-zero pattern first; otherwise memory
  // that was already zero would pass for the helper's work.
  m.write(esp - 64, std::vector<std::uint8_t>(64, 0xAB));
  m.set_reg(UC_X86_REG_ESP, esp);
  m.set_reg(UC_X86_REG_EBX, 6);
  auto run = m.call(helper);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(m.reg(UC_X86_REG_ESP), esp - 24);
  EXPECT_THAT(m.read(esp - 24, 24), ElementsAreArray(std::vector<std::uint8_t>(24, 0)));
  // This also rules out a helper that pushes its return address back below the filled area and
  // ends with ret, since that push would overwrite the byte at esp - 25.
  EXPECT_EQ(m.read(esp - 25, 1)[0], 0xAB) << "nothing below the 24 bytes";
  EXPECT_EQ(m.reg(UC_X86_REG_EBX), 0u);
}

struct BalanceCase {
  const char* name;
  std::uint16_t removed;
  std::size_t reports;
};
class StackBalance : public ::testing::TestWithParam<BalanceCase> {};

// The imported function is passed two words, so a callee that cleans its own arguments should
// remove 8 bytes. The fake removes 8, 4 or 12, and the last two leave ESP four bytes too low or
// too high, which the generated check after the call must report.
TEST_P(StackBalance, AChangedEspIsReportedOnceWithCodeSix) {
  const BalanceCase& k = GetParam();
  constexpr std::uint32_t kRoutineId = 0x040153F4;
  // Assigned inside the builder lambda, hence the capture by reference; the value is the local's
  // position in the routine's frame.
  std::int32_t flag = 0;
  auto l = load_routine(
      [&](RoutineBuilder& r, const SampleConstants&) {
        flag = r.declare_local();
        r.declare_balance_slot();
        r.begin();
        // All ones is the Windows pseudo handle for the current process, and the second word is
        // the address of the local that receives the answer.
        const Word args[] = {Word::number(0xFFFFFFFF), Word::address_of(flag)};
        r.dll_call(2, args, 0);
      },
      kRoutineId);
  l->rt.set_removed_bytes("IsWow64Process", k.removed);
  auto run = l->run();
  ASSERT_TRUE(run) << run.error().message;
  ASSERT_EQ(l->rt.dll_calls().size(), 1u);
  EXPECT_EQ(l->rt.dll_calls()[0].function, "IsWow64Process");
  // Only the handle is compared, because the other word is a stack address that depends on where
  // the frame lies.
  EXPECT_EQ(l->rt.dll_calls()[0].words[0], 0xFFFFFFFFu);
  const auto reports = l->rt.calls_of(Service::kErrorReport);
  ASSERT_EQ(reports.size(), k.reports);
  if (k.reports == 1) {
    // The report carries the code, the identifier the routine was built with, and a zero, so the
    // identifier given to load_routine has to reach the generated check.
    EXPECT_THAT(reports[0].words, ElementsAre(6u, kRoutineId, 0u));
  }
  EXPECT_THAT(l->rt.problems(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(DllCall, StackBalance,
                         ::testing::Values(BalanceCase{"Balanced", 8, 0},
                                           BalanceCase{"RemovesTooFew", 4, 1},
                                           BalanceCase{"RemovesTooMany", 12, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The text-length helper at every alignment, with the zero byte in every
// position of a word and bytes that make the word test raise false alarms.
TEST(TextLength, CountsBytesBeforeTheNulAtEveryAlignment) {
  auto h = load_helper(&CodeBuilder::text_length_helper);
  Machine& m = h->rt.machine();
  // One block serves every round. The longest text needs 3 + 11 + 1 + 8 = 23 bytes with its
  // offset, NUL and trailing bytes, well within 64.
  const std::uint32_t area = m.heap_block(64, 0);
  for (std::uint32_t align = 0; align < 4; ++align) {
    for (std::uint32_t length = 0; length < 12; ++length) {
      for (std::uint8_t filler :
           {std::uint8_t{'a'}, std::uint8_t{0x80}, std::uint8_t{0xFF}, std::uint8_t{0x01}}) {
        std::vector<std::uint8_t> bytes(length, filler);
        bytes.push_back(0);
        bytes.insert(bytes.end(), 8, 'z');  // what follows the NUL does not count
        m.write(area + align, bytes);
        // The helper takes the text's address in EBX and returns the length in EAX. EBX is set
        // again before each call, so the test does not rely on the helper preserving it.
        m.set_reg(UC_X86_REG_EBX, area + align);
        auto run = m.call(h->address);
        ASSERT_TRUE(run) << run.error().message;
        EXPECT_EQ(m.reg(UC_X86_REG_EAX), length)
            << "align " << align << " length " << length << " filler " << int(filler);
      }
    }
  }
  m.set_reg(UC_X86_REG_EBX, 0);
  ASSERT_TRUE(m.call(h->address));
  EXPECT_EQ(m.reg(UC_X86_REG_EAX), 0u) << "a null text has length 0";
}

// A property read that gives a null text: nothing is released, a command
// argument made from it is the empty text constant, and a property write
// passes the null on.
TEST(NullText, IsEmptyInArgumentsPassedOnToWritesAndNeverReleased) {
  constexpr std::uint32_t kEdit = 0x160124A0, kLabel = 0x16012425;
  auto l = load_routine([&](RoutineBuilder& r, const SampleConstants& c) {
    const std::int32_t text = r.declare_local();
    const std::int32_t copy = r.declare_local();
    r.begin();
    r.property_read(kEditorForm, kEdit, abi::Property::kText);
    r.store_eax(text);
    // The choice between the local and the empty constant is made when the routine runs, since the
    // property's value is unknown while the code is built. The write further down uses the local
    // directly, which is why it still sees the null.
    const Argument arg[] = {Argument::text(Word::text_or_empty(text, c.empty))};
    r.command(abi::kCommandToText, arg);
    r.store_eax(copy);
    r.property_write(kDisplayForm, kLabel, abi::Property::kText, Word::from_local(text));
    r.release_text(text);
    r.release_text(copy);
  });
  l->rt.set_property({kEditorForm, kEdit, 8}, PropertyValue::null_text());
  auto run = l->run();
  ASSERT_TRUE(run) << run.error().message;
  const auto commands = l->rt.calls_of(Service::kCommand);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_THAT(commands[0].words,
              ElementsAre(1u, l->rt.const_address(l->program.constants.empty), 0u, abi::kTypeText));
  const auto& write = l->rt.writes().at({kDisplayForm, kLabel, 8});
  EXPECT_EQ(write.value0, 0u);
  EXPECT_EQ(write.value1, 0u);
  // The routine asks for two releases, but the one for the null local must be skipped before it
  // reaches the service.
  EXPECT_EQ(l->rt.calls_of(Service::kRelease).size(), 1u) << "only the command's copy";
  EXPECT_THAT(l->rt.problems(), IsEmpty());
}

// An integer property through the FPU: loaded as a 32-bit integer, a
// double constant added in place, truncated, the low word stored in the
// global.
TEST(Numbers, AnIntegerPlusADoubleConstantIsTruncatedIntoTheGlobal) {
  constexpr std::uint32_t kList = 0x160123DB;
  auto l = load_routine([&](RoutineBuilder& r, const SampleConstants& c) {
    const std::int32_t slot = r.declare_slot();
    r.begin();
    r.property_read(kEditorForm, kList, abi::Property::kCurrentItem);
    // The value goes through memory because the FPU cannot load an integer straight from a general
    // register.
    r.store_eax(slot);
    r.load_integer(slot);
    r.code().fadd_const(c.d77_9);
    r.truncate();
    r.code().store_var(0, x86::eax);
  });
  l->rt.set_property({kEditorForm, kList, 0xE}, PropertyValue::number(3));
  auto run = l->run();
  ASSERT_TRUE(run) << run.error().message;
  // The sum is 80.9, so 80 shows truncation where rounding to nearest would give 81. The routine
  // stored it at offset 0, which is the variable base itself.
  EXPECT_EQ(l->rt.machine().u32(l->rt.loaded().bases.var_base), 80u) << "3 + 77.9 toward zero";
  EXPECT_THAT(l->rt.problems(), IsEmpty());
}

}  // namespace
}  // namespace kv::emu
