/* The rows of the start-up anchor's table (same_windows_table.h, written at
 * build time from the program image's form data by
 * write_same_windows_table): the editor window and its controls, texts in
 * UTF-16. */
#pragma once

#include <windows.h>

typedef enum {
  SW_LABEL,
  SW_TRANSPARENT_LABEL,
  SW_EDIT_BOX,
  SW_COMBO_BOX,
  SW_CHECK_BOX,
  SW_CHECKED_LIST_BOX,
  SW_BUTTON,
  SW_PICTURE_BOX,
  SW_SHAPE_BOX
} SwKind;

typedef struct {
  int left, top, width, height;
} SwGeometry;

/* A LOGFONT's fields; the list ends with a row whose face is null. */
typedef struct {
  LONG height, width, escapement, orientation, weight;
  BYTE italic, underline, strike_out, char_set, out_precision, clip_precision, quality,
      pitch_and_family;
  const wchar_t* face;
} SwFont;

typedef struct {
  SwKind kind;
  SwGeometry geometry;
  int visible, tab_stop;
  unsigned cursor;                            /* 0: the class's arrow */
  int font;                                   /* index into kFonts; -1: the default control font */
  DWORD text_colour, background, line_colour; /* 0xFF000000: the default */
  const wchar_t* caption;
  const wchar_t* const* items;
  int item_count;
  int selected_item; /* -1: none */
  int wrap, centre_vertically;
} SwControl;

typedef struct {
  SwGeometry geometry;
  int titled;
  DWORD background;
  const wchar_t* caption;
} SwWindow;
