// Writes a hostile copy of a program image for the runtime's Wine tests:
// the image is read, one thing is changed through the form model, the
// constant pool or the header, and the image is written again with the
// project's own form and image writers.
//   write_hostile_image CASE IN OUT
// Cases (every handler offset is taken from the image's own form data):
//   entry_ROUTINE        the entry is a ROUTINE appended to the code
//   handler_ROUTINE      the editor window's event 0 is a ROUTINE appended to the code
//   nested_fault         the editor window's event 0 runs the generate handler (so the
//                        display opens at start), and the display's event 0 is an
//                        appended ud2
//   click_fault          the button's click is an appended ud2
//   huge_background      the display background is an 11000 x 11000 grey PNG of 1 bit
//                        (14,784 bytes), and the display opens at start as in nested_fault
//   background_8000      the same with an 8000 x 8000 one
//   fonts_int_min        every stored font's height, width and escapement are INT32_MIN
//   duplicate_form       the display form carries the editor form's identifier
//   duplicate_unit       the editor's second control carries the first control's identifier
//   background_ihdr_only the display background ends after its IHDR
//   background_undecodable the display background is a PNG of valid structure whose
//                        image data is no deflate stream; the display opens at start
//   logo_undecodable     logo index 1's picture is a PNG of valid structure whose image
//                        data is no deflate stream
//   dll_planted          DLL function 0 is GetNewSock of "planted.dll"
//   version              iext's reference asks for version 3.0
// Cases that damage the written bytes, where the writer would refuse the
// model (each word found through the written image's own layout):
//   damaged              the first section header's offset points far away
//   chain_loop           the var section's next-header offset leads back to const
//   relocation_outside_code  the code section's first relocation entry names a
//                        site far past its data
//   forms_overrun        the first form record's body size reaches past the form data
// Routines, each a fixed sequence whatever follows it in the code:
//   ud2                  an illegal instruction
//   chain_garbage        fs:[0] (the head of the exception chain) set to 0xDEADBEEF, then int3
//   chain_end            fs:[0] set to -1 (the chain's end), then int3
//   ret4                 ret 4: returns with the stack pointer 4 bytes up
//   int3                 a breakpoint
//   divide_by_zero       an integer division by zero
//   recursion            a routine that calls itself until the stack is gone
// A case that appends a routine prints the routine's code offset
// (0x%08X) on standard output.
#include <asmjit/x86.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <variant>

#include "app/logo_table.h"
#include "image/forms/forms_reader.h"
#include "image/forms/forms_writer.h"
#include "image/image_reader.h"
#include "image/image_writer.h"
#include "tests/runtime/picture_files.h"
#include "tools/file_io.h"

namespace {

using kv::forms::FormSection;
using kv::image::ProgramImage;
using kv::runtime::testing::Bytes;

constexpr std::uint32_t kWindowCreated = 0;  // event 0 of a window
constexpr std::uint32_t kClicked = 0;        // event 0 of a button

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "write_hostile_image: %s\n", message.c_str());
  std::exit(1);
}

kv::image::Section& section(ProgramImage& image, std::string_view name) {
  for (auto& s : image.sections) {
    if (s.name == name) return s;
  }
  fail("no " + std::string(name) + " section");
}

using Routine = std::function<void(asmjit::x86::Assembler&)>;

const std::map<std::string, Routine>& routines() {
  namespace x86 = asmjit::x86;
  // The head of the thread's exception chain, fs:[0].
  static const auto chain_head = [] {
    x86::Mem head = x86::dword_ptr_abs(0);
    head.setSegment(x86::fs);
    return head;
  };
  static const std::map<std::string, Routine> table = {
      {"ud2", [](x86::Assembler& a) { a.ud2(); }},
      {"chain_garbage",
       [](x86::Assembler& a) {
         a.mov(chain_head(), 0xDEADBEEF);
         a.int3();
       }},
      {"chain_end",
       [](x86::Assembler& a) {
         a.mov(chain_head(), -1);
         a.int3();
       }},
      {"ret4", [](x86::Assembler& a) { a.ret(4); }},
      {"int3", [](x86::Assembler& a) { a.int3(); }},
      {"divide_by_zero",
       [](x86::Assembler& a) {
         a.xor_(x86::eax, x86::eax);
         a.xor_(x86::edx, x86::edx);
         a.xor_(x86::ecx, x86::ecx);
         a.div(x86::ecx);
       }},
      {"recursion",
       [](x86::Assembler& a) {
         const asmjit::Label again = a.newLabel();
         a.bind(again);
         a.call(again);
       }},
  };
  return table;
}

// Appends routine `name` to the code (no relocation: it names no address)
// and prints its code offset; the offset.
std::uint32_t append_routine(ProgramImage& image, const std::string& name) {
  const auto found = routines().find(name);
  if (found == routines().end()) fail("unknown routine " + name);
  asmjit::CodeHolder holder;
  holder.init(asmjit::Environment(asmjit::Arch::kX86));
  asmjit::x86::Assembler assembler(&holder);
  found->second(assembler);
  if (holder.flatten() != asmjit::kErrorOk) fail("the routine " + name + " does not assemble");
  const asmjit::CodeBuffer& emitted = holder.textSection()->buffer();
  auto& code = section(image, kv::image::kCodeName);
  const auto at = static_cast<std::uint32_t>(code.data.size());
  code.data.insert(code.data.end(), emitted.data(), emitted.data() + emitted.size());
  code.memory_size = static_cast<std::uint32_t>(code.data.size());
  std::printf("0x%08X\n", at);
  return at;
}

void bind(kv::forms::Unit& unit, std::uint32_t event, std::uint32_t handler) {
  for (auto& b : unit.events) {
    if (b.event == event) {
      b.handler = handler;
      return;
    }
  }
  unit.events.push_back({event, handler});
}

kv::forms::Unit& editor_window(FormSection& f) { return f.forms.at(0).units.at(0); }
kv::forms::Unit& display_window(FormSection& f) { return f.forms.at(1).units.at(0); }
kv::forms::Unit& button(FormSection& f) {
  for (auto& unit : f.forms.at(0).units) {
    if (std::holds_alternative<kv::forms::ButtonBlock>(unit.block)) return unit;
  }
  fail("the editor has no button");
}
Bytes& display_background(FormSection& f) {
  return std::get<kv::forms::WindowBlock>(display_window(f).block).picture;
}

// The display opens while the editor is built: the editor's event 0 runs
// what the button's click runs.
void open_display_at_start(FormSection& f) {
  bind(editor_window(f), kWindowCreated, button(f).events.at(0).handler);
}

// A text appended to the const section's data; its const offset.
std::uint32_t append_text(ProgramImage& image, const std::string& text) {
  auto& data = section(image, kv::image::kConstName).data;
  const auto at = static_cast<std::uint32_t>(data.size());
  data.insert(data.end(), text.begin(), text.end());
  data.push_back(0);
  section(image, kv::image::kConstName).memory_size = static_cast<std::uint32_t>(data.size());
  return at;
}

// A PNG whose chunks, CRCs and zlib header are right, but whose deflate
// data starts with a block of the reserved type 3.
Bytes undecodable_png() {
  using namespace kv::runtime::testing;
  const Bytes not_deflate = {0x78, 0x9C, 0x07, 0x00, 0x00, 0x00, 0x00, 0x01};
  return png_file(std::vector{png_chunk("IHDR", ihdr_data(16, 16, 8, 2)),
                              png_chunk("IDAT", not_deflate), png_chunk("IEND", {})});
}

// Puts a file into logo index 1's byte-array constant (a 32-bit 1, the count,
// the bytes), where it must fit.
void replace_logo(ProgramImage& image, const Bytes& file) {
  const auto offset = kv::constants::logo_const_offset(1);
  if (!offset) fail("logo index 1 has no picture");
  auto& data = section(image, kv::image::kConstName).data;
  const std::size_t at = *offset;
  const std::uint32_t old_size = data.at(at + 4) | data.at(at + 5) << 8 | data.at(at + 6) << 16 |
                                 static_cast<std::uint32_t>(data.at(at + 7)) << 24;
  if (file.size() > old_size) fail("the new logo does not fit");
  for (int i = 0; i < 4; ++i)
    data.at(at + 4 + i) = static_cast<std::uint8_t>(file.size() >> (8 * i));
  std::copy(file.begin(), file.end(), data.begin() + static_cast<std::ptrdiff_t>(at + 8));
}

using FormChange = std::function<void(FormSection&, ProgramImage&)>;
using ImageChange = std::function<void(ProgramImage&)>;

const std::map<std::string, FormChange>& form_cases() {
  static const std::map<std::string, FormChange> cases = [] {
    std::map<std::string, FormChange> table = {
        {"nested_fault",
         [](FormSection& f, ProgramImage& i) {
           open_display_at_start(f);
           bind(display_window(f), kWindowCreated, append_routine(i, "ud2"));
         }},
        {"click_fault",
         [](FormSection& f, ProgramImage& i) {
           bind(button(f), kClicked, append_routine(i, "ud2"));
         }},
        {"huge_background",
         [](FormSection& f, ProgramImage&) {
           open_display_at_start(f);
           display_background(f) = kv::runtime::testing::png({11000, 11000, 1, 0, 0});
         }},
        {"background_8000",
         [](FormSection& f, ProgramImage&) {
           open_display_at_start(f);
           display_background(f) = kv::runtime::testing::png({8000, 8000, 1, 0, 0});
         }},
        {"fonts_int_min",
         [](FormSection& f, ProgramImage&) {
           for (auto& form : f.forms) {
             for (auto& unit : form.units) {
               std::visit(
                   [](auto& block) {
                     if constexpr (requires { block.font; }) {
                       if (block.font)
                         block.font->height = block.font->width = block.font->escapement = INT_MIN;
                     }
                   },
                   unit.block);
             }
           }
         }},
        {"duplicate_form",
         [](FormSection& f, ProgramImage&) { f.forms.at(1).id = f.forms.at(0).id; }},
        {"duplicate_unit",
         [](FormSection& f, ProgramImage&) {
           f.forms.at(0).units.at(2).id = f.forms.at(0).units.at(1).id;
         }},
        {"background_undecodable",
         [](FormSection& f, ProgramImage&) {
           open_display_at_start(f);
           display_background(f) = undecodable_png();
         }},
        {"background_ihdr_only",
         [](FormSection& f, ProgramImage&) { display_background(f).resize(0x21); }},
    };
    for (const auto& routine : routines()) {
      const std::string name = routine.first;
      table["handler_" + name] = [name](FormSection& f, ProgramImage& i) {
        bind(editor_window(f), kWindowCreated, append_routine(i, name));
      };
    }
    return table;
  }();
  return cases;
}

const std::map<std::string, ImageChange>& image_cases() {
  static const std::map<std::string, ImageChange> cases = [] {
    std::map<std::string, ImageChange> table = {
        {"logo_undecodable", [](ProgramImage& i) { replace_logo(i, undecodable_png()); }},
        {"dll_planted",
         [](ProgramImage& i) {
           i.dll_functions.at(0) = {append_text(i, "planted.dll"), append_text(i, "GetNewSock")};
         }},
        {"version", [](ProgramImage& i) { i.libraries.at(1).major = 3; }},
    };
    for (const auto& routine : routines()) {
      const std::string name = routine.first;
      table["entry_" + name] = [name](ProgramImage& i) { i.entry = append_routine(i, name); };
    }
    return table;
  }();
  return cases;
}

using Image = std::vector<std::uint8_t>;
using ByteChange = std::function<void(Image&, const kv::image::ImageLayout&)>;

std::uint32_t word_at(const Image& b, std::uint32_t at) {
  if (at > b.size() || b.size() - at < 4) fail("no word at " + std::to_string(at));
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}
void put_word(Image& b, std::uint32_t at, std::uint32_t value) {
  word_at(b, at);  // in the image
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// Section headers by role (the header's role words): const, form, code, var.
constexpr std::size_t kConstRole = 0, kFormRole = 1, kCodeRole = 3, kVarRole = 4;
constexpr std::uint32_t kNextHeaderAt = 4;  // a section header's next-header offset
constexpr std::uint32_t kFirstHeaderAt = kv::image::kHeaderPrefixSize;  // the chain's start

const std::map<std::string, ByteChange>& byte_cases() {
  static const std::map<std::string, ByteChange> cases = {
      {"damaged", [](Image& b, const auto&) { put_word(b, kFirstHeaderAt, 0x7FFFFF00); }},
      {"chain_loop",
       [](Image& b, const kv::image::ImageLayout& l) {
         put_word(b, l.role_offsets[kVarRole] + kNextHeaderAt, l.role_offsets[kConstRole]);
       }},
      {"relocation_outside_code",
       [](Image& b, const kv::image::ImageLayout& l) {
         // The relocation entries follow the code section's header.
         put_word(b, l.role_offsets[kCodeRole] + kv::image::kSectionHeaderSize,
                  (0x100000u << 3) | 1u);
       }},
      {"forms_overrun",
       [](Image& b, const kv::image::ImageLayout& l) {
         // The form data: the directory's size, the directory, then the
         // first form record, whose body size is its sixth word.
         std::uint32_t forms = kv::image::kNone;
         for (const auto& s : l.sections) {
           if (s.header_offset == l.role_offsets[kFormRole]) forms = s.data_offset;
         }
         if (forms == kv::image::kNone) fail("no form data");
         put_word(b, forms + 4 + word_at(b, forms) + 20, 0x7FFFFFF0);
       }},
  };
  return cases;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: write_hostile_image CASE IN OUT");
  const std::string name = argv[1];
  const auto file = kv::tool::read_file(argv[2]);
  if (!file) fail(file.error().message);
  auto read = kv::image::read_image(*file);
  if (!read) fail(std::string(argv[2]) + ": " + read.error().message);
  ProgramImage image = read->image;

  if (auto f = form_cases().find(name); f != form_cases().end()) {
    auto forms = kv::forms::read_form_section(section(image, kv::image::kFormName).data);
    if (!forms) fail("form data: " + forms.error().message);
    f->second(*forms, image);
    auto data = kv::forms::write_form_section(*forms);
    if (!data) fail("form data: " + data.error().message);
    auto& form = section(image, kv::image::kFormName);
    form.data = std::move(*data);
    form.memory_size = static_cast<std::uint32_t>(form.data.size());
  } else if (auto i = image_cases().find(name); i != image_cases().end()) {
    i->second(image);
  } else if (byte_cases().count(name) == 0) {
    fail("unknown case " + name);
  }

  auto written = kv::image::write_image(image);
  if (!written) fail("image: " + written.error().message);
  if (auto b = byte_cases().find(name); b != byte_cases().end()) {
    b->second(written->bytes, written->layout);
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(written->bytes.data()),
            static_cast<std::streamsize>(written->bytes.size()));
  out.close();
  if (!out) fail(std::string("cannot write ") + argv[3]);
  return 0;
}
