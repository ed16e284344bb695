/* The start-up anchor: a plain program that creates the editor window and
 * its controls from the table written from the form data (classes, styles,
 * geometry, captions, fonts, list items as the runtime makes them), with
 * the delivered executable's manifest, shows the window and runs a message
 * loop; nothing else. scripts/measure-start.sh compares the delivered
 * program's start with this one's. */
#include "same_windows.h"

#include "same_windows_table.h"

/* Works on arrays only, not on pointers. The cast to int keeps comparisons with signed counts and
   message results signed. */
#define SW_COUNT(a) ((int)(sizeof(a) / sizeof((a)[0])))

static const wchar_t kFormClass[] = L"SwForm";
static const wchar_t kLabelClass[] = L"SwLabel";
static const DWORD kDefaultColour = 0xFF000000u;
/* What the runtime gives a combo box beyond its closed height, for its list. */
static const int kComboListHeight = 200;
static const int kCheckBoxSize = 13;
static const int kCheckMargin = 3;

/* Indexed by SwControl.font. Filled before the first control is made and kept until the process
   ends, because WM_SETFONT does not hand the font over to the control. The slot of the table's
   closing row stays null. */
static HFONT g_fonts[SW_COUNT(kFonts)];
static HFONT g_default_font;

/* The selection field height that gives a combo box of a font its stored
 * closed height, as measured on the first such box. */
typedef struct {
  int font, height;
  LRESULT field;
} SwFieldHeight;
/* One slot per control is enough: each combo box is fitted once and adds at most one entry. */
static SwFieldHeight g_field_heights[SW_COUNT(kControls)];
static int g_field_height_count;

static HFONT font_of(const SwControl* control) {
  return control->font >= 0 ? g_fonts[control->font] : g_default_font;
}

/* Tests the whole value, since the default differs from black only in its top byte. For other
   values that byte is masked off: 0x000000FF stays 0x0000FF, which is red in a COLORREF. */
static COLORREF colour_or(DWORD colour, COLORREF fallback) {
  return colour == kDefaultColour ? fallback : (COLORREF)(colour & 0xFFFFFF);
}

/* Labels, picture boxes and the divider: their caption, or a line along
 * the longer side. The row they were made from comes with WM_NCCREATE. */
static LRESULT CALLBACK label_proc(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    /* The pointer is a kControls row passed by create_control, which is static and so outlives the
       window. The message still goes on to DefWindowProcW, whose result lets the creation proceed. */
    SetWindowLongPtrW(w, GWLP_USERDATA, (LONG_PTR)((const CREATESTRUCTW*)lparam)->lpCreateParams);
  } else if (message == WM_NCHITTEST) {
    /* Lets the mouse through to the window beneath. */
    return HTTRANSPARENT;
  } else if (message == WM_PAINT) {
    const SwControl* c = (const SwControl*)GetWindowLongPtrW(w, GWLP_USERDATA);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT area;
    GetClientRect(w, &area);
    if (c && c->kind == SW_SHAPE_BOX) {
      HPEN pen = CreatePen(PS_SOLID, 1, colour_or(c->line_colour, RGB(255, 0, 0)));
      HGDIOBJ old = SelectObject(dc, pen);
      /* A box 2 wide and 300 high gets a vertical line at x = 1; a square one counts as vertical
         too. */
      if (area.bottom >= area.right) {
        MoveToEx(dc, area.right / 2, 0, NULL);
        LineTo(dc, area.right / 2, area.bottom);
      } else {
        MoveToEx(dc, 0, area.bottom / 2, NULL);
        LineTo(dc, area.right, area.bottom / 2);
      }
      /* The pen must be out of the device context before it is deleted. */
      SelectObject(dc, old);
      DeleteObject(pen);
    } else if (c && c->caption[0]) {
      HGDIOBJ old = SelectObject(dc, font_of(c));
      UINT format = DT_NOPREFIX | DT_LEFT | DT_TOP;
      if (c->wrap) format |= DT_WORDBREAK | DT_EDITCONTROL;
      if (c->centre_vertically) {
        /* Measured on a copy with the same format flags, so wrapped lines count towards the
           height. In an area 40 high, text 12 high starts at 14; text as high as the area or
           higher stays at the top. */
        RECT measured = area;
        DrawTextW(dc, c->caption, -1, &measured, format | DT_CALCRECT);
        if (measured.bottom < area.bottom) area.top = (area.bottom - measured.bottom) / 2;
      }
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, colour_or(c->text_colour, RGB(0, 0, 0)));
      DrawTextW(dc, c->caption, -1, &area, format);
      SelectObject(dc, old);
    }
    EndPaint(w, &ps);
    return 0;
  }
  return DefWindowProcW(w, message, wparam, lparam);
}

/* The checked lists draw their items: a check box and the text. */
static void draw_checked_item(const DRAWITEMSTRUCT* item) {
  wchar_t text[256];
  RECT row = item->rcItem, box, text_area;
  const int selected = (item->itemState & ODS_SELECTED) != 0;
  /* Centres the box in the row: with 18 pixel rows it starts (18 - 13) / 2 = 2 pixels down. */
  const int top = row.top + (row.bottom - row.top - kCheckBoxSize) / 2;
  HGDIOBJ old;
  /* An item number of -1 means the list is empty and only its focus is to be drawn, so there is no
     text to fetch. */
  if (item->itemID == (UINT)-1) return;
  FillRect(item->hDC, &row, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetRect(&box, row.left + kCheckMargin, top, row.left + kCheckMargin + kCheckBoxSize,
          top + kCheckBoxSize);
  DrawFrameControl(item->hDC, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT);
  text[0] = 0;
  /* The length leaves out the closing null, hence "less than": up to 255 characters fit. A longer
     text is not fetched and the row shows only its box. */
  if (SendMessageW(item->hwndItem, LB_GETTEXTLEN, item->itemID, 0) < SW_COUNT(text)) {
    SendMessageW(item->hwndItem, LB_GETTEXT, item->itemID, (LPARAM)text);
  }
  text_area = row;
  text_area.left = box.right + kCheckMargin;
  old = SelectObject(item->hDC, (HGDIOBJ)SendMessageW(item->hwndItem, WM_GETFONT, 0, 0));
  SetBkMode(item->hDC, TRANSPARENT);
  SetTextColor(item->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextW(item->hDC, text, -1, &text_area, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  SelectObject(item->hDC, old);
}

static LRESULT CALLBACK form_proc(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    /* An owner-drawn list with fixed rows asks for this while it is being created, before it has
       its font. The 16 is provisional: create_control sets the final row height afterwards. */
    case WM_MEASUREITEM:
      ((MEASUREITEMSTRUCT*)lparam)->itemHeight = 16;
      return TRUE;
    case WM_DRAWITEM:
      draw_checked_item((const DRAWITEMSTRUCT*)lparam);
      return TRUE;
    case WM_DESTROY:
      /* Makes GetMessageW return 0, which ends the loop in wWinMain. */
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(w, message, wparam, lparam);
  }
}

static HFONT make_font(const SwFont* f) {
  LOGFONTW lf;
  ZeroMemory(&lf, sizeof lf);
  /* A negative height asks for a character height, a positive one for a cell height that includes
     internal leading. */
  lf.lfHeight = f->height;
  lf.lfWidth = f->width;
  lf.lfEscapement = f->escapement;
  lf.lfOrientation = f->orientation;
  lf.lfWeight = f->weight;
  lf.lfItalic = f->italic;
  lf.lfUnderline = f->underline;
  lf.lfStrikeOut = f->strike_out;
  lf.lfCharSet = f->char_set;
  lf.lfOutPrecision = f->out_precision;
  lf.lfClipPrecision = f->clip_precision;
  lf.lfQuality = f->quality;
  lf.lfPitchAndFamily = f->pitch_and_family;
  /* Cuts a face name to 31 characters and always ends it with a null. */
  lstrcpynW(lf.lfFaceName, f->face, LF_FACESIZE);
  return CreateFontIndirectW(&lf);
}

/* A combo box's closed height follows its font: the stored height is had
 * by setting the selection field's height, which is measured on the first
 * box of a font and height and then set on the others. */
static void fit_closed_height(HWND combo, const SwControl* c) {
  /* The stored height, without the kComboListHeight that create_control adds. */
  const int wanted = c->geometry.height;
  LRESULT field;
  int i;
  for (i = 0; i < g_field_height_count; ++i) {
    if (g_field_heights[i].font == c->font && g_field_heights[i].height == wanted) {
      SendMessageW(combo, CB_SETITEMHEIGHT, (WPARAM)-1, g_field_heights[i].field);
      return;
    }
  }
  field = SendMessageW(combo, CB_GETITEMHEIGHT, (WPARAM)-1, 0);
  for (i = 0; i < 4 && field != CB_ERR; ++i) {
    RECT closed;
    GetWindowRect(combo, &closed);
    if (closed.bottom - closed.top == wanted) {
      SwFieldHeight known = {c->font, wanted, field};
      g_field_heights[g_field_height_count++] = known;
      return;
    }
    field += wanted - (closed.bottom - closed.top);
    SendMessageW(combo, CB_SETITEMHEIGHT, (WPARAM)-1, field);
  }
}

/* The order matters: the font goes in before the heights are fitted, as they depend on it, and the
   items before the selection, which names one of them by index. Returns null when the window
   cannot be made. */
static HWND create_control(HWND form, const SwControl* c, int id) {
  const wchar_t* cls = kLabelClass;
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS, ex_style = 0;
  int height = c->geometry.height, i;
  HWND w;
  switch (c->kind) {
    case SW_EDIT_BOX:
      cls = L"EDIT";
      style |= ES_AUTOHSCROLL | ES_LEFT;
      ex_style = WS_EX_CLIENTEDGE;
      break;
    case SW_COMBO_BOX:
      cls = L"COMBOBOX";
      style |= CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL;
      /* Windows takes a drop-down combo box's creation height as including its opened list. */
      height += kComboListHeight;
      break;
    case SW_CHECK_BOX:
      cls = L"BUTTON";
      style |= BS_AUTOCHECKBOX | BS_MULTILINE | BS_VCENTER;
      break;
    case SW_CHECKED_LIST_BOX:
      cls = L"LISTBOX";
      style |= LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL;
      ex_style = WS_EX_CLIENTEDGE;
      break;
    case SW_BUTTON:
      cls = L"BUTTON";
      style |= BS_PUSHBUTTON;
      break;
    /* Labels, picture boxes and the divider keep the label class, and label_proc tells them apart
       by their row. */
    default:
      break;
  }
  if (c->visible) style |= WS_VISIBLE;
  if (c->tab_stop) style |= WS_TABSTOP;
  /* The row goes along as the creation parameter, which label_proc picks up in WM_NCCREATE. */
  w = CreateWindowExW(ex_style, cls, c->caption, style, c->geometry.left, c->geometry.top,
                      c->geometry.width, height, form, (HMENU)(INT_PTR)id, GetModuleHandleW(NULL),
                      (LPVOID)c);
  if (!w) return NULL;
  SendMessageW(w, WM_SETFONT, (WPARAM)font_of(c), FALSE);
  /* Kinds other than the combo box get list box messages here and below, so rows without a list
     need an item_count of 0 and a selected_item of -1. */
  for (i = 0; i < c->item_count; ++i) {
    SendMessageW(w, c->kind == SW_COMBO_BOX ? CB_ADDSTRING : LB_ADDSTRING, 0, (LPARAM)c->items[i]);
  }
  if (c->selected_item >= 0) {
    SendMessageW(w, c->kind == SW_COMBO_BOX ? CB_SETCURSEL : LB_SETCURSEL, (WPARAM)c->selected_item,
                 0);
  }
  if (c->kind == SW_COMBO_BOX) fit_closed_height(w, c);
  if (c->kind == SW_CHECKED_LIST_BOX) {
    /* Rows as high as the list's font needs. */
    TEXTMETRICW metrics;
    HDC dc = GetDC(w);
    /* A fresh device context holds the system font, so the list's own must be selected before
       measuring. */
    HGDIOBJ old = SelectObject(dc, font_of(c));
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(w, dc);
    /* The larger of text height and check box, plus 2 pixels: a text height of 12 gives 14 against
       15, so 15; a height of 16 gives 18. */
    SendMessageW(
        w, LB_SETITEMHEIGHT, 0,
        metrics.tmHeight + 2 > kCheckBoxSize + 2 ? metrics.tmHeight + 2 : kCheckBoxSize + 2);
  }
  return w;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show) {
  WNDCLASSEXW cls;
  /* Keeps the form's background from being painted over its controls. WS_VISIBLE is left out, so
     nothing shows until the controls are complete. */
  DWORD style = WS_CLIPCHILDREN;
  HWND form, first_stop = NULL;
  MSG msg;
  int i;
  (void)previous;
  (void)command_line;
  (void)show;

  ZeroMemory(&cls, sizeof cls);
  cls.cbSize = sizeof cls;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(NULL, MAKEINTRESOURCEW(32512)); /* IDC_ARROW */
  cls.lpfnWndProc = form_proc;
  /* A system colour stands in for a brush as its index plus 1. The label class registered below
     reuses this structure, so labels are erased with the same background as the form. */
  cls.hbrBackground = kWindow.background == kDefaultColour
                          ? (HBRUSH)(COLOR_BTNFACE + 1)
                          : CreateSolidBrush(kWindow.background & 0xFFFFFF);
  cls.lpszClassName = kFormClass;
  if (!RegisterClassExW(&cls)) return 1;
  cls.lpfnWndProc = label_proc;
  cls.lpszClassName = kLabelClass;
  if (!RegisterClassExW(&cls)) return 1;

  {
    /* The runtime's default control font, for controls that store none. */
    const SwFont simsun = {-12,
                           0,
                           0,
                           0,
                           FW_NORMAL,
                           0,
                           0,
                           0,
                           GB2312_CHARSET,
                           OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE,
                           L"SimSun"};
    g_default_font = make_font(&simsun);
  }
  /* Stops at the row with a null face. Controls take their fonts through font_of while they are
     created, so this has to come first. */
  for (i = 0; kFonts[i].face; ++i) g_fonts[i] = make_font(&kFonts[i]);

  style |= kWindow.titled ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX : WS_POPUP;
  form = CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, kWindow.caption, style,
                         kWindow.geometry.left, kWindow.geometry.top, kWindow.geometry.width,
                         kWindow.geometry.height, NULL, NULL, instance, NULL);
  if (!form) return 1;
  for (i = 0; i < SW_COUNT(kControls); ++i) {
    HWND w = create_control(form, &kControls[i], 1000 + i);
    /* Remembers the first control in table order that is both visible and a tab stop. */
    if (w && !first_stop && kControls[i].tab_stop && kControls[i].visible) first_stop = w;
  }
  ShowWindow(form, SW_SHOW);
  /* Has the form painted now instead of when the loop gets to its WM_PAINT. */
  UpdateWindow(form);
  SetFocus(first_stop ? first_stop : form);

  while (GetMessageW(&msg, NULL, 0, 0) > 0) {
    /* Handles Tab and the other dialog keys. A message it has processed must not be dispatched
       again. */
    if (IsDialogMessageW(form, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
