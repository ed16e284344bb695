// The words of the runtime's message about a fault in compiled code.
#include "runtime/core/compiled_fault.h"

#include <cstdio>

#include "base/hex_text.h"

namespace kv::runtime {
namespace {

// Turns a fault recorded around a call into compiled code into the Chinese text of one message. A
// moved stack pointer is reported first and alone; otherwise the exception code is looked up in a
// table, and both the called routine and the fault address are given as code offsets or, outside
// the code, as plain addresses.
struct ExceptionRow {
  std::uint32_t code;
  const char* name;
};
// clang-format off
constexpr ExceptionRow kExceptions[] = {
    {0x80000002, "数据未对齐"},       {0x80000003, "断点"},
    {0x80000004, "单步"},             {0xC0000005, "内存访问违例"},
    {0xC0000006, "页面读取错误"},     {0xC000001D, "非法指令"},
    {0xC000008C, "数组越界"},         {0xC000008D, "浮点非规格化操作数"},
    {0xC000008E, "浮点除以零"},       {0xC000008F, "浮点结果不精确"},
    {0xC0000090, "浮点无效操作"},     {0xC0000091, "浮点上溢"},
    {0xC0000092, "浮点栈检查"},       {0xC0000093, "浮点下溢"},
    {0xC0000094, "整数除以零"},       {0xC0000095, "整数溢出"},
    {0xC0000096, "特权指令"},         {0xC00000FD, "栈溢出"},
};
// clang-format on

std::string place(std::uint32_t address, std::uint32_t code_base, std::uint32_t code_size) {
  // Unsigned: an address below the code wraps to a large offset.
  if (address - code_base < code_size) return "代码偏移 " + hex8_text(address - code_base);
  return "地址 " + hex8_text(address) + "（编译代码之外）";
}

}  // namespace

std::string exception_name(std::uint32_t exception) {
  for (const auto& row : kExceptions) {
    if (row.code == exception) return row.name;
  }
  // Empty makes fault_message show the bare hex code without brackets.
  return {};
}

std::string fault_message(const CompiledFault& fault, std::uint32_t code_base,
                          std::uint32_t code_size) {
  if (fault.stack_moved != 0) {
    // Widened to 64 bits so that negating the lowest 32-bit value cannot overflow. A move of -8 is
    // worded as 8 bytes lower.
    const std::int64_t moved = fault.stack_moved;
    return "编译代码返回时栈指针比调用前" + std::string(moved > 0 ? "高 " : "低 ") +
           std::to_string(moved > 0 ? moved : -moved) +
           " 字节，程序无法继续运行。\n被调用的例程：" + place(fault.called, code_base, code_size) +
           "。";
  }
  // The number is always shown, so a code without a table row can still be identified.
  std::string what = "异常 " + hex8_text(fault.exception);
  if (const std::string name = exception_name(fault.exception); !name.empty()) {
    what += "（" + name + "）";
  }
  return "编译代码发生" + what + "，程序无法继续运行。\n被调用的例程：" +
         place(fault.called, code_base, code_size) + "；出错位置：" +
         place(fault.address, code_base, code_size) + "。";
}

}  // namespace kv::runtime
