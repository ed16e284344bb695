// The editor window and the display window as tables: the editor's fields
// one row each (caption label, field, value label on the display, how the
// display fill carries it), the other controls one table per kind; each
// editor row gives its unit's place in the stored order. Texts are written
// here in UTF-8 and stored as GBK; build_form_section turns the rows into
// form units.
#include "app/window_tables.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/logo_table.h"
#include "base/hex_text.h"
#include "image/forms/forms_gbk.h"

namespace kv::window_tables {

// The tables are written in the form data's own terms.
using namespace kv::forms;

namespace {

using namespace std::string_view_literals;

// Turns constant rows into the units of two forms and answers lookups by control name from the
// same rows. build_form_section runs one Builder over the tables, a method per kind of row, and
// Builder::form then picks the finished units by name in the stored order. A text that cannot be
// converted does not stop the row at hand: the Builder keeps the first such error, and
// build_form_section tests it after both forms are put together. A new control needs both a table
// row and a place in its window's order list, or the build fails.
constexpr std::uint32_t kBlack = 0x000000;
// Colours keep red in the lowest byte and blue in the third, so red is 0x0000FF and blue 0xFF0000,
// the reverse of the usual RRGGBB notation.
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kBlue = 0xFF0000;
constexpr std::uint32_t kGrey = 0x808080;
constexpr std::uint32_t kWhite = 0xFFFFFF;
// Given to the combo boxes, check boxes, logo lists, the button and the edit box; the windows,
// labels, picture box and shape box get kFlagVisible alone.
constexpr std::uint32_t kFocusable = kFlagVisible | kFlagTabStop;

// The tables keep one row per line, as the windows' layout lists them.
// clang-format off

// ---- fonts

enum class FontId { kDefault, kF1, kF2, kF3, kF4, kF5, kValue };

struct FontRow {
  FontId id;
  std::string_view face;  // the 32-byte face buffer's start: the face, its NUL, any leftovers
  // As in a GDI LOGFONT, a negative height gives the character height rather than the cell height:
  // -13 asks for characters 13 units high.
  std::int32_t height;
  std::int32_t weight;
  std::uint8_t italic;
  std::uint8_t char_set;
  std::uint8_t pitch_and_family;
};

// Every font has width, escapement and orientation 0, no underline or
// strike-out, out precision 3, clip precision 2 and quality 1. The value
// labels' face buffer still holds the tail of a longer face name after its
// NUL; readers stop at the NUL.
constexpr FontRow kFonts[] = {
    {FontId::kF1, "微软雅黑", -23, 700, 0, 134, 0x22},
    {FontId::kF2, "微软雅黑", -21, 700, 0xFF, 134, 0x22},
    {FontId::kF3, "微软雅黑", -14, 700, 0, 134, 0x22},
    {FontId::kF4, "楷体", -27, 400, 0, 134, 0x31},
    {FontId::kF5, "微软雅黑", -27, 700, 0, 0, 0x22},
    {FontId::kValue, "Arial Narrow\0Bold"sv, -13, 400, 0, 0, 0x22},
};

// ---- forms and their windows

struct FormRow {
  std::uint32_t form_id;
  // This word and the two below are copied into the Form unchanged.
  std::uint32_t directory_word;
  std::uint32_t word_a, word_b;
};

// Which routine an event runs; the code offset comes from EventHandlers.
enum class Handler { kEditorCreated, kGenerate, kDisplayFill };

// The rows are compile-time constants, while the offsets exist only once the code has been
// emitted. Rows therefore carry a Handler, and window() and button() resolve it here. A new
// Handler needs a case here and a field in EventHandlers.
std::uint32_t handler_offset(Handler h, const EventHandlers& handlers) {
  switch (h) {
    case Handler::kEditorCreated: return handlers.editor_created;
    case Handler::kGenerate: return handlers.generate;
    case Handler::kDisplayFill: return handlers.display_fill;
  }
  // Reached only by a value outside the three enumerators, since each of them returns above.
  return 0;
}

struct WindowRow {
  std::uint32_t id;
  Geometry geometry;  // position on the screen and outer size
  std::string_view caption;
  Handler created_handler;  // event 0
  std::uint32_t w1, w17, w18;     // the words in which the two windows differ
  // When false, window() leaves the block's picture as it is, whatever bytes the caller passes.
  bool background_picture;
};

constexpr FormRow kEditorFormRow = {kEditorForm, 0x060DE240, 0x02345580, 0x19010023};
constexpr FormRow kDisplayFormRow = {kDisplayForm, 0x060DE090, 0x01F4A230, 0x1901000A};

constexpr WindowRow kEditorWindow = {
    kEditorWindowUnit, {50, 50, 1092, 756}, "Kivorra 数据生成器 作者：Tolvaren Quillmere论坛",
    Handler::kEditorCreated, 2, 0, 0, false};
constexpr WindowRow kDisplayWindow = {
    kDisplayWindowUnit, {50, 50, 479, 502}, "Kivorra", Handler::kDisplayFill, 6, 1, 1, true};

// ---- controls, one table per kind

// `place`, here and in the editor's other rows: where the unit stands in the
// editor's stored order, ascending (the window unit first). The places are
// spaced so that a new control slots in between without renumbering.
struct LabelRow {
  std::string_view name;
  std::uint32_t id;
  Geometry geometry;
  std::string_view caption;
  FontId font;
  std::uint32_t text_colour;
  std::uint32_t l6;
  int place = 0;
};

constexpr LabelRow kEditorLabels[] = {
    // headings, note, caption of the logo lists, notice; the fields' own
    // labels are in the field table
    {"标签12", 0x1601249E, {49, 4, 440, 32}, "初级修改", FontId::kF1, kRed, 1, 360},
    {"标签15", 0x160124CB, {667, 4, 440, 32}, "高级修改", FontId::kF1, kRed, 1, 280},
    {"标签17", 0x16014EE1, {440, 128, 144, 56}, "作者:\r\nTolvaren", FontId::kF3, kBlack, 1, 20},
    {"标签16", 0x160124CD, {440, 408, 152, 40}, "处理器logo", FontId::kF4, kBlack, 1, 70},
    {"标签19", 0x16014EE5, {408, 632, 680, 80},
     "请勿用于非法用途，对于用于非法用途所产生的后果作者不承担任何责任", FontId::kF2, kRed, 0, 10},
};

// Suffix texts read by the live-value routine; they lie outside the window.
// Stored in this order, before the value labels.
constexpr LabelRow kDisplayLabels[] = {
    {"标签2", 0x16014EDA, {496, 24, 32, 24}, " KBytes", FontId::kDefault, kBlack, 0},
    {"标签1", 0x16014EBA, {488, 16, 24, 16}, ".00 MHz", FontId::kDefault, kBlack, 0},
};

// Shared text: a change here alters the item of 组合框7 and of 组合框13 to 16.
constexpr std::string_view kGraphics = "Nvidia GeForce GTX 1080（8GB / 索泰）";
// Shared by 组合框10 to 12 and 组合框17 to 26.
constexpr std::string_view kNetwork = "英特尔 Intel(R) Ethernet Connection (2) 1219-V / 微星";

// ---- the editor's fields, one row each: the caption label before the
// field (none for a row's second box), the field itself, the display's
// value label over its box of the background picture (the box's outer
// rectangle, frame included, and the field's name drawn before it; a
// second box of a row has none), and how the display fill carries the
// value. A value label stores its own number as its caption until the
// display fill replaces it. Caption labels are black in the default font.

struct CaptionRow {
  std::string_view name;  // empty: no caption label
  std::uint32_t id;
  Geometry geometry;
  std::string_view text;
  int place;
};
constexpr CaptionRow kNoCaption = {"", 0, {}, "", 0};

struct FieldControlRow {
  std::string_view name;
  std::uint32_t id;
  Geometry geometry;
  std::string_view item;  // a combo box's one list item; empty for an edit box
  int place;
};

struct FieldRow {
  CaptionRow caption;
  UnitType kind;  // kEditBox or kComboBox
  FieldControlRow control;
  ValueLabel value;
  FieldFill fill;
};

using Fill = FieldFill;
constexpr UnitType kEditBox = UnitType::kEditBox;
constexpr UnitType kComboBox = UnitType::kComboBox;

// Left half row by row (the four cache rows with their second box), then
// the right half.
constexpr FieldRow kFields[] = {
    {{"标签11", 0x160124A1, {6, 47, 80, 24}, "名字", 390},
     kEditBox, {"编辑框1", 0x160124A0, {98, 47, 328, 20}, {}, 380},
     {1, 0x16012425, {98, 51, 246, 16}, {93, 50, 252, 18}, "名字"}, Fill::kTransfer},
    {{"标签1", 0x160124B5, {6, 79, 80, 24}, "代号", 590},
     kComboBox, {"组合框1", 0x160124AB, {98, 79, 328, 20}, "X64 兼容机", 490},
     {2, 0x16012424, {97, 69, 128, 24}, {93, 70, 133, 20}, "代号"}, Fill::kTransfer},
    {{"标签2", 0x160124B4, {6, 109, 80, 24}, "TDP", 580},
     kComboBox, {"组合框2", 0x160124AA, {98, 108, 328, 20}, "Windows 7 旗舰版 64位", 480},
     {3, 0x16012423, {280, 69, 64, 24}, {279, 70, 66, 20}, "TDP"}, Fill::kTransfer},
    {{"标签3", 0x160124B3, {6, 143, 80, 24}, "插槽", 570},
     kComboBox, {"组合框3", 0x160124A9, {98, 143, 328, 20}, "英特尔 第6代酷睿 i7-6700k @ 3.6GHz", 470},
     {4, 0x16012422, {97, 93, 249, 18}, {93, 92, 254, 19}, "插槽"}, Fill::kTransfer},
    {{"标签4", 0x160124B2, {6, 175, 80, 24}, "工艺", 560},
     kComboBox, {"组合框4", 0x160124A8, {98, 175, 328, 20}, "微星 X99A SLI PLUS", 460},
     {5, 0x16012421, {94, 116, 72, 16}, {93, 115, 74, 18}, "工艺"}, Fill::kTransfer},
    {{"标签5", 0x160124B1, {6, 207, 80, 24}, "核心电压", 550},
     kComboBox, {"组合框5", 0x160124A7, {99, 207, 327, 20}, "16 GB（芝奇 DDR4 3200MHz）", 450},
     {6, 0x16012420, {255, 116, 88, 16}, {254, 115, 90, 18}, "核心电压"}, Fill::kTransfer},
    {{"标签6", 0x160124B0, {6, 239, 80, 24}, "规格", 540},
     kComboBox, {"组合框6", 0x160124A6, {98, 239, 328, 20}, "三星 SSD 850 EVO 500G（500G / 固态硬盘）", 440},
     {7, 0x1601241F, {98, 146, 348, 15}, {93, 145, 354, 17}, "规格"}, Fill::kTransfer},
    {{"标签7", 0x160124AF, {6, 271, 88, 24}, "一级数据", 530},
     kComboBox, {"组合框7", 0x160124A5, {98, 271, 327, 20}, kGraphics, 430},
     {8, 0x1601241E, {285, 280, 112, 16}, {284, 279, 113, 18}, "一级 数据"}, Fill::kTransfer},
    {kNoCaption,
     kComboBox, {"组合框13", 0x1601249A, {441, 271, 136, 20}, kGraphics, 320},
     {14, 0x16012418, {397, 280, 56, 16}, {397, 279, 57, 18}, ""}, Fill::kTransfer},
    {{"标签8", 0x160124AE, {6, 303, 80, 24}, "一级指令", 520},
     kComboBox, {"组合框8", 0x160124A4, {98, 303, 328, 20}, "AOC U2879VF 4K （28英寸） ", 420},
     {9, 0x1601241D, {289, 303, 104, 16}, {284, 300, 113, 20}, "一级 指令"}, Fill::kTransfer},
    {kNoCaption,
     kComboBox, {"组合框14", 0x16012499, {441, 303, 136, 20}, kGraphics, 310},
     {15, 0x16012417, {397, 299, 56, 24}, {397, 300, 57, 20}, ""}, Fill::kTransfer},
    {{"标签9", 0x160124AD, {6, 335, 80, 24}, "二级", 510},
     kComboBox, {"组合框9", 0x160124A3, {98, 335, 328, 20}, "英特尔 High Definition Audio 控制器", 410},
     {10, 0x1601241C, {286, 326, 108, 16}, {284, 322, 113, 20}, "二级"}, Fill::kLive},
    {kNoCaption,
     kComboBox, {"组合框15", 0x16012498, {441, 335, 136, 20}, kGraphics, 300},
     {16, 0x16012416, {397, 321, 56, 24}, {397, 322, 57, 20}, ""}, Fill::kTransfer},
    {{"标签10", 0x160124AC, {6, 367, 80, 24}, "三级", 500},
     kComboBox, {"组合框10", 0x160124A2, {98, 367, 328, 20}, kNetwork, 400},
     {11, 0x1601241B, {285, 347, 112, 16}, {284, 344, 113, 20}, "三级"}, Fill::kTransfer},
    {kNoCaption,
     kComboBox, {"组合框16", 0x16012497, {441, 367, 136, 20}, kGraphics, 290},
     {17, 0x16012415, {397, 343, 56, 24}, {397, 344, 57, 20}, ""}, Fill::kTransfer},
    {{"标签13", 0x1601249D, {9, 399, 80, 24}, "核心数", 350},
     kComboBox, {"组合框11", 0x1601249F, {97, 399, 328, 20}, kNetwork, 370},
     {12, 0x1601241A, {303, 392, 40, 16}, {301, 390, 44, 20}, "核心数"}, Fill::kTransfer},
    {{"标签14", 0x1601249C, {9, 431, 80, 24}, "线程数", 340},
     kComboBox, {"组合框12", 0x1601249B, {97, 431, 328, 20}, kNetwork, 330},
     {13, 0x16012419, {414, 392, 32, 16}, {412, 390, 36, 20}, "线程数"}, Fill::kTransfer},
    {{"标签18", 0x160124C1, {645, 46, 80, 24}, "系列", 180},
     kComboBox, {"组合框17", 0x160124C0, {752, 46, 328, 20}, kNetwork, 170},
     {18, 0x16012414, {95, 164, 64, 24}, {93, 167, 67, 19}, "系列"}, Fill::kTransfer},
    {{"标签28", 0x160124CA, {645, 78, 80, 24}, "型号", 270},
     kComboBox, {"组合框18", 0x160124BF, {752, 77, 328, 20}, kNetwork, 160},
     {19, 0x16012413, {246, 169, 59, 16}, {245, 167, 61, 19}, "型号"}, Fill::kTransfer},
    {{"标签27", 0x160124C9, {645, 108, 80, 24}, "步进", 260},
     kComboBox, {"组合框19", 0x160124BE, {752, 108, 328, 20}, kNetwork, 150},
     {20, 0x16012412, {396, 169, 55, 16}, {395, 167, 57, 19}, "步进"}, Fill::kTransfer},
    {{"标签26", 0x160124C8, {645, 142, 80, 24}, "扩展系列", 250},
     kComboBox, {"组合框20", 0x160124BD, {751, 143, 328, 20}, kNetwork, 140},
     {21, 0x16012411, {97, 191, 63, 16}, {93, 189, 68, 17}, "扩展系列"}, Fill::kTransfer},
    {{"标签25", 0x160124C7, {645, 174, 80, 24}, "扩展型号", 240},
     kComboBox, {"组合框21", 0x160124BC, {750, 174, 328, 20}, kNetwork, 130},
     {22, 0x16012410, {245, 190, 60, 16}, {244, 189, 62, 17}, "扩展型号"}, Fill::kTransfer},
    {{"标签24", 0x160124C6, {645, 206, 80, 24}, "修订", 230},
     kComboBox, {"组合框22", 0x160124BB, {749, 206, 328, 20}, kNetwork, 120},
     {23, 0x1601240F, {394, 190, 59, 16}, {393, 189, 61, 17}, "修订"}, Fill::kTransfer},
    {{"标签23", 0x160124C5, {645, 254, 80, 24}, "指令集", 220},
     kComboBox, {"组合框23", 0x160124BA, {749, 254, 328, 24}, kNetwork, 110},
     {24, 0x1601240E, {100, 206, 360, 29}, {98, 207, 363, 29}, "指令集"}, Fill::kTransfer},
    {{"标签22", 0x160124C4, {637, 302, 88, 24}, "核心速度", 210},
     kComboBox, {"组合框24", 0x160124B9, {749, 302, 328, 24}, kNetwork, 100},
     {25, 0x1601240D, {100, 280, 101, 16}, {97, 279, 106, 18}, "核心速度"}, Fill::kLive},
    {{"标签21", 0x160124C3, {645, 333, 80, 24}, "倍频", 200},
     kComboBox, {"组合框25", 0x160124B8, {749, 334, 328, 24}, kNetwork, 90},
     {26, 0x1601240C, {98, 299, 104, 24}, {97, 300, 106, 20}, "倍频"}, Fill::kTransfer},
    {{"标签20", 0x160124C2, {646, 367, 80, 24}, "总线速度", 190},
     kComboBox, {"组合框26", 0x160124B7, {749, 366, 328, 24}, kNetwork, 80},
     {27, 0x1601240B, {98, 321, 104, 24}, {97, 322, 106, 20}, "总线速度"}, Fill::kLive},

};

struct PlainRow {  // a control whose block holds nothing of its own
  std::string_view name;
  std::uint32_t id;
  Geometry geometry;
  int place = 0;
};

constexpr PlainRow kEditorDivider = {"外形框1", 0x160124B6, {600, -72, 16, 632}, 630};
constexpr PlainRow kDisplayLogoFrame = {"图片框1", 0x160123F7, {351, 48, 104, 89}};

struct CheckBoxRow {
  std::string_view name;
  std::uint32_t id;
  Geometry geometry;
  std::string_view caption;
  int place;
};

constexpr CheckBoxRow kEditorCheckBoxes[] = {
    {"选择框1", 0x16014EC4, {960, 458, 120, 32}, "显示目前处理器的频率", 50},
    {"选择框2", 0x16014ECB, {960, 500, 120, 32}, "显示目前处理器的总线速度", 40},
    {"选择框4", 0x16014ECD, {960, 541, 120, 32}, "显示目前处理器的二级缓存", 30},
};

// The logo lists: item 0 sends the choice on to the next list; items 1..
// are the list items of the logo table's keys of that list.
struct ListRow {
  std::string_view name;
  std::uint32_t id;
  Geometry geometry;
  std::uint32_t cursor;
  std::string_view none_item;
  int list;  // constants::logo_list()
  int place;
};

constexpr ListRow kEditorLists[] = {
    {"选择列表框1", 0x160123D8, {16, 461, 464, 152}, kCursorArrow, "无（如果您选择AMD品牌，请选择此项）", 0, 610},
    {"选择列表框2", 0x160123DB, {496, 460, 456, 152}, kCursorHand, "无（如果您选择Intel品牌，请选择此项）", 1, 600},
    {"选择列表框3", 0x16012663, {16, 632, 368, 88}, kCursorHand, "无（如果您选择其他品牌，请选择此项）", 2, 60},
};

struct ButtonRow {
  std::string_view name;
  std::uint32_t id;
  Geometry geometry;
  std::string_view caption;
  FontId font;
  Handler click_handler;  // event 0
  int place;
};

constexpr ButtonRow kEditorButton = {
    "按钮1", 0x160121FE, {663, 403, 417, 40}, "生成", FontId::kF5, Handler::kGenerate, 620};

// The instruction-set label, the one with word T3 = 0.
constexpr int kInstructionSetLabel = 24;

// clang-format on

// ---- turning rows into units

class Builder {
 public:
  // A table text as GBK; the first text that cannot be converted fails the
  // whole build.
  Text gbk(std::string_view utf8) {
    auto r = utf8_to_gbk(utf8);
    if (r) return std::move(*r);
    // Later failures are dropped, so the error reported is the one met first.
    if (!error_) error_ = r.error();
    // An empty text lets the caller finish its unit. The unit cannot leave build_form_section,
    // because the recorded error makes that function fail.
    return {};
  }
  // Read this only after the last call of form(), which converts names too and can still record an
  // error.
  const std::optional<Error>& error() const { return error_; }

  // Gives the LogFont of an id, with the values common to all fonts filled in here and the rest
  // taken from its row. A face that is too long is recorded in error_ like a failed conversion, so
  // callers need no check of their own.
  Font font(FontId id) {
    for (const auto& row : kFonts) {
      if (row.id != id) continue;
      LogFont f;
      f.height = row.height;
      f.weight = row.weight;
      f.italic = row.italic;
      f.char_set = row.char_set;
      f.out_precision = 3;
      f.clip_precision = 2;
      f.quality = 1;
      f.pitch_and_family = row.pitch_and_family;
      const Text face = gbk(row.face);
      // The length is measured after conversion: 微软雅黑 takes 12 bytes in UTF-8 but 8 in GBK. The
      // limit of 31 leaves room for a NUL in the 32-byte buffer. The value labels' face counts 17
      // bytes, because its sv literal also carries the NUL and the four bytes after it.
      if (face.size() >= f.face_name.size() && !error_) {
        error_ = make_error("font table: face buffer \"" + std::string(row.face) +
                            "\" is longer than 31 bytes");
      }
      // The copy is cut to 31 bytes even when the error above has just been recorded, so an
      // overlong face cannot run past the buffer.
      std::copy_n(face.begin(), std::min(face.size(), f.face_name.size() - 1), f.face_name.begin());
      return f;
    }
    // FontId::kDefault has no row in kFonts and ends here, so its labels are stored without a
    // font. An id added to the enum without a row would silently do the same.
    return std::nullopt;
  }

  // The part shared by all kinds of unit. It converts the name itself, so callers pass UTF-8;
  // events and a cursor, where a kind has them, are set on the returned unit afterwards.
  Unit unit(UnitType type, std::string_view name, std::uint32_t id, Geometry g, std::uint32_t flags,
            PropertyBlock block) {
    Unit u;
    u.id = id;
    u.type = static_cast<std::uint32_t>(type);
    u.name = gbk(name);
    u.geometry = g;
    u.flags = flags;
    u.block = std::move(block);
    return u;
  }

  explicit Builder(const EventHandlers& handlers) : handlers_(handlers) {}

  Unit window(const WindowRow& r, std::span<const std::uint8_t> picture) {
    WindowBlock b;
    b.w1 = r.w1;
    b.w2 = 1;
    b.background = kDefaultColour;
    b.w5_w8 = {1, 1, 1, 1};
    b.w11 = 1;
    b.w14_w15 = {1, 1};
    b.w17 = r.w17;
    b.w18 = r.w18;
    if (r.background_picture) b.picture.assign(picture.begin(), picture.end());
    b.caption = gbk(r.caption);
    // The window has no name: form() receives it apart from the controls and never looks it up.
    Unit u = unit(UnitType::kWindow, "", r.id, r.geometry, kFlagVisible, std::move(b));
    u.events = {{0, handler_offset(r.created_handler, handlers_)}};
    return u;
  }

  // The row decides the text colour, l6, the font, the caption and the place; the remaining words
  // are the same for all labels of both windows.
  Unit label(const LabelRow& r) {
    LabelBlock b;
    b.l1_l3 = {0, 8, 0};
    b.c1_c3 = {kGrey, kWhite, kGrey};
    b.text_colour = r.text_colour;
    b.background = kDefaultColour;
    b.l4_l5 = {1, 0};
    b.c4_c6 = {kGrey, kWhite, kGrey};
    b.l6 = r.l6;
    b.l7 = 1;
    b.font = font(r.font);
    b.caption = gbk(r.caption);
    return unit(UnitType::kLabel, r.name, r.id, r.geometry, kFlagVisible, std::move(b));
  }

  Unit value_label(const ValueLabel& r) {
    TransparentLabelBlock b;
    b.t1 = kBlack;
    b.t2 = kBlue;
    b.t3 = r.number == kInstructionSetLabel ? 0 : 1;
    b.t4 = 1;
    b.font = font(FontId::kValue);
    b.caption = std::to_string(r.number);
    return unit(UnitType::kTransparentLabel, value_label_name(r.number), r.id, r.geometry,
                kFlagVisible, std::move(b));
  }

  Unit combo(const FieldControlRow& r) {
    ComboBoxBlock b;
    b.b6 = 1;
    b.b7 = kBlack;
    b.b8 = kDefaultColour;
    b.items = {gbk(r.item)};
    return unit(UnitType::kComboBox, r.name, r.id, r.geometry, kFocusable, std::move(b));
  }

  Unit check_box(const CheckBoxRow& r) {
    CheckBoxBlock b;
    b.k4_k5 = {1, 1};
    b.k6 = kBlack;
    b.k7 = kDefaultColour;
    b.caption = gbk(r.caption);
    return unit(UnitType::kCheckBox, r.name, r.id, r.geometry, kFocusable, std::move(b));
  }

  Unit list(const ListRow& r) {
    CheckedListBoxBlock b;
    b.q1 = 1;
    b.q5 = 1;
    b.font = font(FontId::kF1);
    b.items.push_back(gbk(r.none_item));
    for (const auto& entry : constants::logo_table()) {
      if (constants::logo_list(entry.logo_index) == r.list) {
        b.items.push_back(gbk(entry.list_item));
      }
    }
    Unit u = unit(UnitType::kCheckedListBox, r.name, r.id, r.geometry, kFocusable, std::move(b));
    u.cursor = r.cursor;
    return u;
  }

  Unit button(const ButtonRow& r) {
    ButtonBlock b;
    b.u1_u4 = {0, 1, 1, 0};
    b.font = font(r.font);
    b.caption = gbk(r.caption);
    Unit u = unit(UnitType::kButton, r.name, r.id, r.geometry, kFocusable, std::move(b));
    u.events = {{0, handler_offset(r.click_handler, handlers_)}};
    return u;
  }

  // An empty edit box: its block is fixed bytes.
  Unit edit_box(const FieldControlRow& r) {
    struct Word {
      std::size_t offset;  // in the block
      std::uint32_t value;
      std::size_t width;
    };
    constexpr Word kWords[] = {
        {0x04, 1, 4}, {0x0C, kWhite, 4}, {0x10, 1, 4}, {0x28, '*', 1}, {0x36, 100, 4}};
    EditBoxBlock b;
    for (const auto& w : kWords) {
      for (std::size_t i = 0; i < w.width; ++i) {
        b.rest[w.offset - 4 + i] = static_cast<std::uint8_t>(w.value >> (8 * i));
      }
    }
    return unit(UnitType::kEditBox, r.name, r.id, r.geometry, kFocusable, std::move(b));
  }

  // The block's words are fixed; the row supplies only the name, the identifier and the place.
  Unit picture_box(const PlainRow& r) {
    PictureBoxBlock b;
    b.words = {0, kDefaultColour, 2, 1, 0, 0, 0};
    return unit(UnitType::kPictureBox, r.name, r.id, r.geometry, kFlagVisible, std::move(b));
  }

  Unit shape_box(const PlainRow& r) {
    ShapeBoxBlock b;
    b.words = {kDefaultColour, 0, 0, 1, 1, 0, kRed};
    return unit(UnitType::kShapeBox, r.name, r.id, r.geometry, kFlagVisible, std::move(b));
  }

  // The form with its window unit first and the controls in the order
  // given; names must be unique.
  Result<Form> form(const FormRow& row, Unit window, std::vector<Unit> controls) {
    std::set<std::string> names;
    for (const auto& u : controls) {
      if (!names.insert(u.name).second) {
        return make_error(where(row) + "two controls named " + gbk_to_utf8(u.name));
      }
    }
    Form f{row.form_id, row.directory_word, row.word_a, row.word_b, 0, 0, {}};
    f.units.push_back(std::move(window));
    for (auto& u : controls) f.units.push_back(std::move(u));
    return f;
  }

 private:
  static std::string where(const FormRow& row) {
    return "window table " + hex8_text(row.form_id) + ": ";
  }

  // A copy, so the Builder does not depend on how long the caller's object lives.
  EventHandlers handlers_;
  // Set at most once, by gbk() or font(); both test it first.
  std::optional<Error> error_;
};

// The editor's controls with their places, put into the stored order.
class PlacedUnits {
 public:
  explicit PlacedUnits(const FormRow& row) : row_(row) {}
  void add(int place, Unit u) { units_.push_back({place, std::move(u)}); }
  template <class Row, class Make>
  void add_rows(std::span<const Row> rows, Make make) {
    for (const auto& r : rows) add(r.place, make(r));
  }
  Result<std::vector<Unit>> in_order() && {
    std::stable_sort(units_.begin(), units_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Unit> out;
    for (std::size_t i = 0; i < units_.size(); ++i) {
      if (units_[i].first <= 0 || (i > 0 && units_[i].first == units_[i - 1].first)) {
        return make_error("window table " + hex8_text(row_.form_id) + ": " +
                          gbk_to_utf8(units_[i].second.name) + " has place " +
                          std::to_string(units_[i].first) +
                          ", which is not above 0 or is another control's");
      }
      out.push_back(std::move(units_[i].second));
    }
    return out;
  }

 private:
  FormRow row_;
  std::vector<std::pair<int, Unit>> units_;
};

LabelRow caption_label(const CaptionRow& c) {
  return {c.name, c.id, c.geometry, c.text, FontId::kDefault, kBlack, 1, c.place};
}

const std::vector<ValueLabel>& value_labels() {
  static const std::vector<ValueLabel> labels = [] {
    std::vector<ValueLabel> out;
    for (const auto& f : kFields) out.push_back(f.value);
    return out;
  }();
  return labels;
}

const std::vector<EditorField>& fields() {
  static const std::vector<std::string> targets = [] {
    std::vector<std::string> out;
    for (const auto& f : kFields) out.push_back(value_label_name(f.value.number));
    return out;
  }();
  static const std::vector<EditorField> all = [] {
    std::vector<EditorField> out;
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
      const auto& f = kFields[i];
      out.push_back({f.control.name, f.kind, targets[i], f.value.number, f.fill});
    }
    return out;
  }();
  return all;
}

}  // namespace

Result<FormSection> build_form_section(std::span<const std::uint8_t> background_png,
                                       const EventHandlers& handlers) {
  Builder b(handlers);
  PlacedUnits editor(kEditorFormRow);
  editor.add_rows<LabelRow>(kEditorLabels, [&](const auto& r) { return b.label(r); });
  for (const auto& f : kFields) {
    if (!f.caption.name.empty()) editor.add(f.caption.place, b.label(caption_label(f.caption)));
    editor.add(f.control.place,
               f.kind == UnitType::kEditBox ? b.edit_box(f.control) : b.combo(f.control));
  }
  editor.add_rows<CheckBoxRow>(kEditorCheckBoxes, [&](const auto& r) { return b.check_box(r); });
  editor.add_rows<ListRow>(kEditorLists, [&](const auto& r) { return b.list(r); });
  editor.add(kEditorButton.place, b.button(kEditorButton));
  editor.add(kEditorDivider.place, b.shape_box(kEditorDivider));
  auto editor_units = std::move(editor).in_order();
  if (!editor_units) return editor_units.error();

  // The display's units: the suffix labels, the value labels from the
  // highest number down, the logo frame.
  std::vector<Unit> display;
  for (const auto& r : kDisplayLabels) display.push_back(b.label(r));
  std::vector<ValueLabel> labels = value_labels();
  std::sort(labels.begin(), labels.end(),
            [](const auto& x, const auto& y) { return x.number > y.number; });
  for (const auto& r : labels) display.push_back(b.value_label(r));
  display.push_back(b.picture_box(kDisplayLogoFrame));

  auto editor_form = b.form(kEditorFormRow, b.window(kEditorWindow, {}), std::move(*editor_units));
  if (!editor_form) return editor_form.error();
  auto display_form =
      b.form(kDisplayFormRow, b.window(kDisplayWindow, background_png), std::move(display));
  if (!display_form) return display_form.error();
  if (b.error()) return *b.error();

  FormSection section;
  section.forms.push_back(std::move(*editor_form));
  section.forms.push_back(std::move(*display_form));
  return section;
}

std::span<const ValueLabel> display_value_labels() { return value_labels(); }

std::span<const EditorField> editor_fields() { return fields(); }

std::string value_label_name(int number) { return "透明标签" + std::to_string(number); }

std::optional<ControlPlace> find_control(std::uint32_t form, std::string_view name) {
  std::optional<ControlPlace> place;
  auto find = [&](const auto& rows) {
    for (const auto& r : rows) {
      if (r.name == name) place = ControlPlace{r.id, r.geometry};
    }
  };
  if (form == kEditorForm) {
    find(kEditorLabels);
    for (const auto& f : kFields) {
      if (!f.caption.name.empty()) find(std::span(&f.caption, 1));
      find(std::span(&f.control, 1));
    }
    find(kEditorCheckBoxes);
    find(kEditorLists);
    find(std::span(&kEditorDivider, 1));
    find(std::span(&kEditorButton, 1));
  } else if (form == kDisplayForm) {
    find(kDisplayLabels);
    find(std::span(&kDisplayLogoFrame, 1));
    for (const auto& r : kFields) {
      if (value_label_name(r.value.number) == name)
        place = ControlPlace{r.value.id, r.value.geometry};
    }
  }
  return place;
}

std::optional<std::uint32_t> control_identifier(std::uint32_t form, std::string_view name) {
  if (auto place = find_control(form, name)) return place->id;
  return std::nullopt;
}

}  // namespace kv::window_tables
