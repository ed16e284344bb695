// The emulator harness itself: it catches misuse of texts and identifiers,
// answers rdtsc and cpuid from the script, raises events inside services,
// and fails a run cleanly when a fake goes wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include "codegen/routine_builder.h"
#include "tests/emu/routine_fixture.h"

namespace kv::emu {
namespace {

using abi::Service;
using codegen::Argument;
using codegen::CodeBuilder;
using codegen::Imm32;
using codegen::RoutineBuilder;
using codegen::Word;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace x86 = codegen::x86;

// The harness itself: misuse of texts is caught, not silently accepted.
struct MisuseCase {
  const char* name;
  void (*body)(RoutineBuilder&, const SampleConstants&, std::int32_t text);
  const char* problem;  // start of the expected problem
};
void PrintTo(const MisuseCase& c, std::ostream* os) { *os << c.name; }
class TextMisuse : public ::testing::TestWithParam<MisuseCase> {};

// The routine reads one text and stores it in a local, and the case's body alone decides what
// becomes of it. Each body must lead to exactly one problem, because the size of the list is
// checked as well as its first entry.
TEST_P(TextMisuse, IsReportedByTheFakeRuntime) {
  const MisuseCase& k = GetParam();
  auto l = load_routine([&](RoutineBuilder& r, const SampleConstants& c) {
    const std::int32_t text = r.declare_local();
    r.begin();
    r.property_read(kEditorForm, 0x160124A0, abi::Property::kText);
    r.store_eax(text);
    k.body(r, c, text);
  });
  // The 8 is the index of abi::Property::kText, so the routine's property read finds this text.
  l->rt.set_property({kEditorForm, 0x160124A0, 8}, PropertyValue::of_text("name"));
  auto run = l->run();
  // Misuse is recorded as a problem and does not fail the run, so success here says nothing about
  // the text.
  ASSERT_TRUE(run) << run.error().message;
  const auto problems = l->rt.problems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_THAT(problems[0], ::testing::StartsWith(k.problem));
}

INSTANTIATE_TEST_SUITE_P(
    Harness, TextMisuse,
    ::testing::Values(
        MisuseCase{"Leak", [](RoutineBuilder&, const SampleConstants&, std::int32_t) {}, "leak"},
        MisuseCase{"DoubleRelease",
                   [](RoutineBuilder& r, const SampleConstants&, std::int32_t t) {
                     // The local keeps its pointer after the first release, so the second one
                     // passes the same address again.
                     r.release_text(t);
                     r.release_text(t);
                   },
                   "double release"},
        MisuseCase{"ConstantReleased",
                   [](RoutineBuilder& r, const SampleConstants& c, std::int32_t t) {
                     // The text that was read goes first: overwriting the local while it was still
                     // live would add a leak to the one expected problem.
                     r.release_text(t);
                     r.code().mov(x86::eax, Imm32::const_address(c.hint));
                     r.store_eax(t);
                     r.release_text(t);
                   },
                   "release of a constant"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Harness, RdtscAndCpuidAnswerFromTheScriptAndTheRegistersAreRestored) {
  std::int32_t ticks = 0;
  auto l = load_routine([&](RoutineBuilder& r, const SampleConstants&) {
    // Eight bytes hold the 64-bit counter, the low half at ticks and the high half at ticks + 4.
    ticks = r.declare_local(8);
    r.begin();
    r.rdtsc_into(ticks);
    // These marks are set before cpuid, which overwrites EBX, ECX and EDX. They differ from the
    // scripted answers, so a register that was not restored shows up in the checks below.
    r.as().mov(x86::ebx, asmjit::imm(0x11111111));
    r.as().mov(x86::ecx, asmjit::imm(0x22222222));
    r.as().mov(x86::edx, asmjit::imm(0x33333333));
    // The callback's code runs after cpuid and before the registers are restored, so ECX still
    // holds the answer there: 256 << 16 shifted right by 16 stores 256.
    r.cpuid_saving(0x80000006, [&] {
      r.as().shr(x86::ecx, 16);
      r.code().store_var(0, x86::ecx);
    });
    // The counter is copied into registers because the test reads it after the routine has
    // returned, when its frame is gone. The cpuid instruction leaves ESI and EDI alone.
    r.as().mov(x86::esi, x86::dword_ptr(x86::ebp, ticks + 4));
    r.as().mov(x86::edi, x86::dword_ptr(x86::ebp, ticks));
  });
  // The value has a different number in each half: EDX gets 1 and EAX gets 0x23456789, so swapped
  // or lost halves are noticed.
  l->rt.queue_rdtsc(0x0000000123456789ull);
  l->rt.set_cpuid(0x80000006, {0, 0xAAAAAAAA, 256u << 16, 0xBBBBBBBB});
  auto run = l->run();
  ASSERT_TRUE(run) << run.error().message;
  Machine& m = l->rt.machine();
  EXPECT_EQ(m.reg(UC_X86_REG_ESI), 1u) << "EDX of rdtsc stored at once";
  EXPECT_EQ(m.reg(UC_X86_REG_EDI), 0x23456789u);
  EXPECT_EQ(m.u32(l->rt.loaded().bases.var_base), 256u);
  EXPECT_EQ(m.reg(UC_X86_REG_EBX), 0x11111111u);
  EXPECT_EQ(m.reg(UC_X86_REG_ECX), 0x22222222u);
  EXPECT_EQ(m.reg(UC_X86_REG_EDX), 0x33333333u);
  EXPECT_THAT(l->rt.cpuid_leaves(), ElementsAre(0x80000006u));
  EXPECT_THAT(l->rt.problems(), IsEmpty());
}

// Events raised by the fake runtime run inside the services that raise
// them, in order, and return to the code that called the service.
TEST(RaisedEvents, RunInsideTheirServicesAndReturnToTheCaller) {
  constexpr std::uint32_t kLabel = 0x16012425;
  std::uint32_t editor_created = 0, click = 0, fill = 0;
  const SampleProgram p = build_sample_program([&](CodeBuilder& cb, const SampleConstants& c) {
    RoutineBuilder created(cb), clicked(cb), filled(cb);
    editor_created = created.begin();
    created.end();
    click = clicked.begin();
    const Argument open[] = {Argument::window(kDisplayForm, kDisplayWindowUnit),
                             Argument::omitted_argument(), Argument::logical(true)};
    clicked.command(abi::kCommandOpenWindow, open);
    clicked.end();
    fill = filled.begin();
    filled.property_write(kDisplayForm, kLabel, abi::Property::kText,
                          Word::immediate(Imm32::const_address(c.four)));
    filled.end();
  });
  FakeRuntime rt;
  ASSERT_TRUE(rt.load(p.bytes));
  // Events must be queued before run_entry. The two clicks run inside the message loop, and each
  // opens the window, which in turn runs fill inside that command, so routines nest two services
  // deep.
  rt.raise_during_start_window({editor_created});
  rt.raise_during_message_loop({click, click});
  rt.raise_during_command(abi::kCommandOpenWindow, {fill});
  auto run = rt.run_entry();
  ASSERT_TRUE(run) << run.error().message;
  std::vector<Service> order;
  for (const auto& c : rt.calls()) order.push_back(c.service);
  // Each click contributes a command followed by the property write raised within it, hence two
  // such pairs between the message loop and the exit. The created routine calls no service and
  // leaves no entry.
  EXPECT_THAT(order, ElementsAre(Service::kInitialise, Service::kStartWindow, Service::kMessageLoop,
                                 Service::kCommand, Service::kPropertyWrite, Service::kCommand,
                                 Service::kPropertyWrite, Service::kExit));
  EXPECT_EQ(rt.writes().at({kDisplayForm, kLabel, 8}).text, "abcd");
  // Every service was entered with the stack as the entry left it: the
  // raised routines removed nothing and left nothing behind.
  const auto loop = rt.calls_of(Service::kMessageLoop);
  const auto exit = rt.calls_of(Service::kExit);
  ASSERT_EQ(loop.size(), 1u);
  ASSERT_EQ(exit.size(), 1u);
  // ESP at the loop's entry was taken before either click ran. The exit call pushes one more word,
  // so any difference other than 4 means a raised routine left the stack unbalanced.
  EXPECT_EQ(exit[0].registers.esp, loop[0].registers.esp - 4) << "only the exit code pushed";
  EXPECT_EQ(rt.exit_code(), 0u);
  EXPECT_THAT(rt.problems(), IsEmpty());
}

TEST(Harness, AListedOperandThatIsNoIdentifierIsAProblem) {
  auto l = load_routine([&](RoutineBuilder& r, const SampleConstants&) {
    r.begin();
    r.code().push(Imm32::identifier(0x00000005));  // a number listed as an identifier
    // The pop takes the pushed word back, keeping the routine's stack balanced.
    r.as().pop(x86::eax);
  });
  // The routine is never run here: loading alone has to report the operand.
  const auto problems = l->rt.problems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_THAT(problems[0], ::testing::HasSubstr("not a form, control or window unit"));
}

TEST(Harness, AFakeThatTouchesUnmappedMemoryFailsTheRunInsteadOfCrashing) {
  auto l = load_routine([&](RoutineBuilder& r, const SampleConstants&) {
    r.begin();
    // The address lies above every region that Machine maps, the highest being the stack at
    // 0x30000000. The fake's access throws inside a hook, and Machine::call turns that into the
    // error checked below.
    r.property_write(kDisplayForm, 0x16012425, abi::Property::kText, Word::number(0x7FFF0000));
  });
  auto run = l->run();
  ASSERT_FALSE(run);
  EXPECT_THAT(run.error().message, ::testing::HasSubstr("a hook failed"));
}

}  // namespace
}  // namespace kv::emu
