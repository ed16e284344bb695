/* The window classes the runtime registers (the kernel's form, label,
 * picture box and shape box; iext's transparent label) and the font of a
 * control that stores none: named once, for the kernel, iext and the Wine
 * tests' probes, which are C. */
#pragma once

#define KV_FORM_CLASS L"KvForm"
#define KV_LABEL_CLASS L"KvLabel"
#define KV_PICTURE_BOX_CLASS L"KvPictureBox"
#define KV_SHAPE_BOX_CLASS L"KvShapeBox"
#define KV_TRANSPARENT_LABEL_CLASS L"KvTransparentLabel"
/* A stock object: GetStockObject(KV_DEFAULT_FONT). */
#define KV_DEFAULT_FONT DEFAULT_GUI_FONT
