// The binary interface between compiled code and the runtime: the service
// table, argument records, unit types and identifier sorts. One header for
// the runtime, the code builder, the form data and the tests.
#pragma once

#include <cstdint>

namespace kv::abi {

// Byte offsets of the runtime service table's cells. 0x08 and 0x1C lie
// inside the table and are not used by the program.
enum class Service : std::uint32_t {
  kErrorReport = 0x00,
  kDllCall = 0x04,
  kCommand = 0x0C,
  kPropertyRead = 0x10,
  kPropertyWrite = 0x14,
  kAllocate = 0x18,
  kRelease = 0x20,
  kExit = 0x24,
  kMessageLoop = 0x28,
  kStartWindow = 0x2C,
  kInitialise = 0x30,
};
inline constexpr std::uint32_t kServiceTableSize = 0x34;

// Order of the six-byte service stubs at the end of the code section.
inline constexpr Service kStubOrder[] = {
    Service::kExit,         Service::kMessageLoop, Service::kStartWindow, Service::kInitialise,
    Service::kErrorReport,  Service::kDllCall,     Service::kRelease,     Service::kPropertyWrite,
    Service::kPropertyRead, Service::kCommand,     Service::kAllocate,
};
// Each stub is one jmp through its table cell (FF 25 and the cell's address).
inline constexpr std::uint32_t kStubSize = 6;
inline constexpr std::uint32_t kStubAreaSize =
    kStubSize * static_cast<std::uint32_t>(sizeof kStubOrder / sizeof kStubOrder[0]);

// Stack words a service takes above its return address, which the caller
// removes after the call. The command service takes 1 + 3n (a count and n
// argument records); the DLL-call service takes the DLL function's own
// arguments, which the function removes.
constexpr std::uint32_t service_argument_words(Service s) {
  switch (s) {
    case Service::kErrorReport:
      return 3;  // error code, routine identifier, position
    case Service::kPropertyRead:
      return 4;  // form, control, property, element
    case Service::kPropertyWrite:
      return 6;                  // ... and value words 0 and 1
    case Service::kAllocate:     // byte count
    case Service::kRelease:      // block
    case Service::kExit:         // exit code
    case Service::kStartWindow:  // form identifier
    case Service::kInitialise:
      return 1;  // routine address (EAX = 3)
    case Service::kDllCall:
    case Service::kCommand:
    case Service::kMessageLoop:
      return 0;
  }
  return 0;
}

// Argument record layout: three words at ascending addresses after the
// record count; the first argument's record lies next to the count.
inline constexpr std::uint32_t kArgumentValue0 = 0;
inline constexpr std::uint32_t kArgumentValue1 = 4;
inline constexpr std::uint32_t kArgumentType = 8;
struct ArgumentRecord {
  std::uint32_t value0 = 0;
  std::uint32_t value1 = 0;
  std::uint32_t type = 0;
};

// Type words of argument records (value word 0, value word 1, type word).
inline constexpr std::uint32_t kTypeText = 0x80000004;
inline constexpr std::uint32_t kTypeInteger = 0x80000301;
inline constexpr std::uint32_t kTypeLogical = 0x80000002;
inline constexpr std::uint32_t kTypeWindow = 0x00010001;  // the unit type of a window
inline constexpr std::uint32_t kTypeOmitted = 0;
inline constexpr std::uint32_t kArgumentRecordSize = 12;

// Unit types: (library number << 16) | unit number; library 1 is krnln,
// library 2 is iext.
constexpr std::uint32_t unit_type(std::uint32_t library, std::uint32_t unit) {
  return (library << 16) | unit;
}
enum class UnitType : std::uint32_t {
  kWindow = unit_type(1, 1),
  kEditBox = unit_type(1, 5),
  kPictureBox = unit_type(1, 6),
  kShapeBox = unit_type(1, 7),
  kLabel = unit_type(1, 0x0A),
  kButton = unit_type(1, 0x0B),
  kCheckBox = unit_type(1, 0x0C),
  kComboBox = unit_type(1, 0x0E),
  kCheckedListBox = unit_type(1, 0x10),
  kTransparentLabel = unit_type(2, 5),
};
// The unit number within its library, by which a library names the kind.
constexpr std::uint32_t unit_number(UnitType type) {
  return static_cast<std::uint32_t>(type) & 0xFFFF;
}

// Identifiers: top byte = sort, next byte = 0x01, low 16 bits = number.
enum class IdentifierSort : std::uint8_t {
  kWindowUnit = 0x06,
  kRoutine = 0x04,
  kControl = 0x16,
  kForm = 0x52,
};
constexpr IdentifierSort identifier_sort(std::uint32_t id) {
  return static_cast<IdentifierSort>(id >> 24);
}

// Property indices of the property services.
enum class Property : std::uint32_t {
  kText = 8,
  kComboText = 9,
  kPicture = 0x0A,
  kCurrentItem = 0x0E,
  kChecked = 0x12,
};
inline constexpr std::uint32_t kWholeControl = 0xFFFFFFFF;  // element index -1

// Commands of the command service used by the program.
inline constexpr std::uint32_t kCommandToText = 0x168;
inline constexpr std::uint32_t kCommandMessageBox = 0x300;
inline constexpr std::uint32_t kCommandOpenWindow = 0x320;

// The error code reported after a failed stack balance check.
inline constexpr std::uint32_t kErrorStackBalance = 6;

}  // namespace kv::abi
