// Formats the form data's errors in both languages: where the fault lies
// (the form, the unit, its block), then what is wrong there, joined as every
// nested error is ("where: what", "where：what"). Internal to kv_forms.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "base/error_format.h"
#include "base/hex_text.h"
#include "image/forms/forms_model.h"

namespace kv::forms::detail {

// `en` and `zh` take the same arguments in the same order.
KV_PRINTF_FORMAT(1, 3)
KV_PRINTF_FORMAT(2, 3) inline Error forms_error(const char* en, const char* zh, ...) {
  va_list args;
  va_start(args, zh);
  Error e = vformat_error(ErrorCode::kInvalidData, {}, en, zh, args);
  va_end(args);
  return e;
}

// "form 0x52010009".
inline Error form_place(std::uint32_t form_id) {
  return make_error("form " + hex8_text(form_id), "窗口 " + hex8_text(form_id));
}

// "form 0x52010009, unit 1 (0x16010011)".
inline Error unit_place(const Error& form, std::size_t index, std::uint32_t unit_id) {
  const std::string n = std::to_string(index), id = hex8_text(unit_id);
  return make_error(form.message + ", unit " + n + " (" + id + ")",
                    form.message_zh + "，控件 " + n + "（" + id + "）");
}

// "label block", the property block of a unit of that type.
inline Error block_place(std::uint32_t unit_type) {
  return make_error(std::string(kind_name(unit_type)) + " block",
                    std::string(kind_name_zh(unit_type)) + "属性块");
}

}  // namespace kv::forms::detail
