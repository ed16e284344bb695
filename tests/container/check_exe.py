"""Checks a delivered executable with a PE reader of its own (pefile):
headers, sections, imports, resources, version block, manifest, the
program image's section and the payload behind the sections.

  check_exe.py KVTOOL ICO EXE IMAGE LIBRARY...

Prints every failed check and exits 1 if there was one."""
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import pefile

kvtool, ico_path, exe_path, image_path = sys.argv[1:5]
library_paths = sys.argv[5:]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


R, W, X = 0x40000000, 0x80000000, 0x20000000
# name, access, size of the section in memory and in the file (None: any).
# The image section's 0xE1000 bytes are pinned here on purpose, as the
# independent check of the size the delivered file must have; every other
# test takes it from pe::kImageSectionSize or from kvtool.
SECTIONS = [
    (".text", R | X, None),
    (".rdata", R, None),
    (".data", R | W, None),
    (".data", R | W | X, 0xE1000),
    (".rsrc", R, None),
]
# The launcher's calls (the W forms for paths, so that no character
# outside the ANSI code page is lost), its start-up (entry, heap, process
# exit), its runtime support (error code around SetFilePointer, the safe
# library search) and its safe extraction (a new file renamed over the
# entry; private folders of ended starts removed; the verified libraries
# named for the runtime).
IMPORTS = {
    "KERNEL32.dll": {
        "GetModuleFileNameW", "CreateFileW", "SetFilePointer", "ReadFile", "GetTempPathW",
        "CreateDirectoryW", "WriteFile", "CloseHandle", "LoadLibraryExW", "GetProcAddress",
        "ExitProcess", "GetModuleHandleA", "GetProcessHeap", "HeapAlloc", "HeapFree",
        "GetLastError", "SetLastError", "MoveFileExW", "DeleteFileW", "GetCurrentProcessId",
        # A private extraction folder that failed is removed again.
        "RemoveDirectoryW",
        # The names of the payload, converted with the ANSI code page.
        "MultiByteToWideChar",
        # Private folders of earlier starts: found, their process asked for.
        "FindFirstFileW", "FindNextFileW", "FindClose", "GetTickCount", "OpenProcess",
        "WaitForSingleObject",
        # The libraries the runtime may load.
        "SetEnvironmentVariableW",
    },
    "USER32.dll": {"MessageBoxA", "wsprintfA"},
}
VERSION_STRINGS = {
    "FileVersion": "3.5.0.0",
    "FileDescription": "Kivorra 数据生成器（切勿用于非法用途）",
    "ProductName": "Kivorra 数据生成器 Quillmere专版",
    "ProductVersion": "3.5.0.0",
    "CompanyName": "Tolvaren",
    "Comments": "切勿用于非法用途",
}
ICON_SIZES = [256, 128, 48, 32, 16]
LANGUAGE = 2052

data = open(exe_path, "rb").read()
image = open(image_path, "rb").read()
pe = pefile.PE(exe_path)

# Headers.
check(pe.FILE_HEADER.Machine == 0x14C, "machine is not i386")
check(pe.OPTIONAL_HEADER.Magic == 0x10B, "not PE32")
check(pe.OPTIONAL_HEADER.Subsystem == 2, "subsystem is not Windows GUI")
check((pe.OPTIONAL_HEADER.MajorSubsystemVersion, pe.OPTIONAL_HEADER.MinorSubsystemVersion) == (4, 0),
      "subsystem version is not 4.0")
check((pe.OPTIONAL_HEADER.MajorImageVersion, pe.OPTIONAL_HEADER.MinorImageVersion) == (3, 5),
      "image version is not 3.5")
check(pe.FILE_HEADER.TimeDateStamp == 0, "the file header carries a timestamp")
for name in ("IMAGE_DIRECTORY_ENTRY_BASERELOC", "IMAGE_DIRECTORY_ENTRY_TLS",
             "IMAGE_DIRECTORY_ENTRY_DEBUG", "IMAGE_DIRECTORY_ENTRY_EXCEPTION"):
    d = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY[name]]
    check(d.Size == 0 and d.VirtualAddress == 0, f"{name} is present")

# Sections: names, order, access, sizes; their data back to back in the file.
names = [s.Name.rstrip(b"\0").decode() for s in pe.sections]
check(names == [n for n, _, _ in SECTIONS], f"sections are {names}")
for s, (name, access, size) in zip(pe.sections, SECTIONS):
    got = s.Characteristics & (R | W | X)
    check(got == access, f"section {name} at 0x{s.VirtualAddress:X}: access 0x{got:08X}, expected 0x{access:08X}")
    if size is not None:
        check(s.Misc_VirtualSize == size and s.SizeOfRawData == size,
              f"section {name}: 0x{s.Misc_VirtualSize:X} in memory, 0x{s.SizeOfRawData:X} stored, expected 0x{size:X}")
for a, b in zip(pe.sections, pe.sections[1:]):
    check(a.PointerToRawData + a.SizeOfRawData == b.PointerToRawData,
          f"a gap or overlap in the file between {a.Name} and {b.Name}")
sections_end = pe.sections[-1].PointerToRawData + pe.sections[-1].SizeOfRawData

# Imports: exactly the listed functions.
imports = {e.dll.decode(): {i.name.decode() for i in e.imports} for e in pe.DIRECTORY_ENTRY_IMPORT}
check(imports == IMPORTS, f"imports differ: {imports}")

# Resources: types, names and language.
found = {}
for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    for n in t.directory.entries:
        for lang in n.directory.entries:
            check(lang.id == LANGUAGE, f"resource {t.id}/{n.id} has language {lang.id}")
            d = lang.data.struct
            found[(t.id, n.id)] = pe.get_data(d.OffsetToData, d.Size)
expected_keys = {(3, i) for i in range(1, 6)} | {(14, 129), (16, 1), (24, 1)}
check(set(found) == expected_keys, f"resources are {sorted(found)}")

# The icon group names icons 1 to 5, the images of the generated icon file in
# its order: 256 (PNG, RGBA), 128, 48, 32, 16, each 32 bits per pixel.
ico = open(ico_path, "rb").read()
ico_images = []
for i in range(struct.unpack_from("<H", ico, 4)[0]):
    size, offset = struct.unpack_from("<II", ico, 6 + 16 * i + 8)
    ico_images.append(ico[offset:offset + size])
group = found.get((14, 129), b"\0" * 6)
count = struct.unpack_from("<H", group, 4)[0]
check(count == 5, f"icon group has {count} images")
for i in range(min(count, 5)):
    w, h, _, _, _, bpp, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
    check((w or 256, h or 256, bpp, icon_id) == (ICON_SIZES[i], ICON_SIZES[i], 32, i + 1),
          f"icon group entry {i}: {w}x{h} {bpp} bpp icon {icon_id}")
    icon = found.get((3, i + 1), b"")
    check(icon == ico_images[i], f"icon {i + 1} differs from the icon file's image {i}")
    check(size == len(icon), f"icon group entry {i} gives {size} bytes, icon has {len(icon)}")
first = found.get((3, 1), b"")
check(first[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", first[16:24]) == (256, 256)
      and first[24:26] == b"\x08\x06", "icon 1 is not a 256x256 RGBA PNG")
for i in range(1, 5):
    icon = found.get((3, i + 1), b"\0" * 40)
    header, width, height, planes, bpp = struct.unpack_from("<IiiHH", icon)
    check((header, width, height, bpp) == (40, ICON_SIZES[i], 2 * ICON_SIZES[i], 32),
          f"icon {i + 1}: bitmap header {header} {width}x{height} {bpp} bpp")

# Version block.
fixed = pe.VS_FIXEDFILEINFO[0]
check((fixed.FileVersionMS, fixed.FileVersionLS) == (0x00030005, 0), "file version is not 3.5.0.0")
check((fixed.ProductVersionMS, fixed.ProductVersionLS) == (0x00030005, 0), "product version is not 3.5.0.0")
check(fixed.FileOS == 0x4, f"file OS 0x{fixed.FileOS:X} is not VOS__WINDOWS32")
check(fixed.FileType == 0x1, f"file type 0x{fixed.FileType:X} is not VFT_APP")
tables, translations = [], []
for info in pe.FileInfo[0]:
    if info.Key == b"StringFileInfo":
        tables += info.StringTable
    elif info.Key == b"VarFileInfo":
        translations += [{k.decode(): v.decode() if isinstance(v, bytes) else v
                          for k, v in var.entry.items()} for var in info.Var]
check([t.LangID for t in tables] == [b"080404B0"], f"string tables {[t.LangID for t in tables]}")
strings = {k.decode(): v.decode() for k, v in tables[0].entries.items()} if tables else {}
legal = strings.pop("LegalCopyright", "")
check(strings == VERSION_STRINGS, f"version strings differ: {strings}")
check(legal.strip() != "", "no legal-notice entry")
check(translations == [{"Translation": "0x0804 0x04b0"}], f"translations {translations}")

# Manifest.
manifest = found.get((24, 1), b"")
check(manifest.startswith(b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'),
      "manifest does not start with a standalone UTF-8 declaration")
ns = {"a": "urn:schemas-microsoft-com:asm.v1"}
try:
    root = ET.fromstring(manifest)
    identity = root.find("a:assemblyIdentity", ns)
    check(identity is not None and identity.attrib == {
        "name": "E.App", "processorArchitecture": "x86", "version": "5.2.0.0", "type": "win32"},
        f"assembly identity {identity.attrib if identity is not None else None}")
    deps = root.findall("a:dependency/a:dependentAssembly/a:assemblyIdentity", ns)
    check([d.attrib for d in deps] == [{
        "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
        "processorArchitecture": "x86", "publicKeyToken": "6595b64144ccf1df", "language": "*"}],
        f"dependencies {[d.attrib for d in deps]}")
    # No installer detection and no file virtualization.
    v3 = {"v3": "urn:schemas-microsoft-com:asm.v3"}
    levels = root.findall("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", v3)
    check([l.get("level") for l in levels] == ["asInvoker"],
          f"requested execution levels {[l.attrib for l in levels]}")
except ET.ParseError as e:
    failures.append(f"manifest is not XML: {e}")

# The checksum of the finished file, as pefile computes it.
check(pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum() and pe.OPTIONAL_HEADER.CheckSum != 0,
      f"checksum 0x{pe.OPTIONAL_HEADER.CheckSum:08X}, the file's is 0x{pe.generate_checksum():08X}")

# The image section: the program image from its first byte, zeros after it.
img = pe.sections[3].get_data() if len(pe.sections) > 3 else b""
check(len(image) > 0 and img[:len(image)] == image, "the image section does not start with the program image")
check(img[len(image):].strip(b"\0") == b"", "the image section is not zero after the program image")

# The payload directly follows the sections and ends in the trailer; kvtool
# lists exactly the libraries and extracts them.
length, magic = struct.unpack("<iI", data[-8:])
check(magic == 0x829AB7A5, "no trailer magic at the end of the file")
check(sections_end + length + 8 == len(data),
      f"the payload ({length} bytes) does not start where the sections end (0x{sections_end:X})")
listing = subprocess.run([kvtool, "payload", "list", exe_path], capture_output=True, text=True)
check(listing.returncode == 0, f"kvtool payload list failed: {listing.stderr}")
lines = listing.stdout.splitlines()
# The extraction folder's name, E_N60005, is pinned here on purpose, as the
# independent check of the folder the delivered file must extract into;
# every other test takes it from the launcher's library or from kvtool.
check("directory: E_N60005 (generated from the identifier)" in lines,
      f"payload directory: {lines[:2]}")
records = [l.split()[:2] for l in lines if l.startswith(" ")]
expected_records = [[str(os.path.getsize(p)), os.path.basename(p)] for p in library_paths]
check(records == expected_records, f"payload records {records}, expected {expected_records}")
with tempfile.TemporaryDirectory() as tmp:
    target = os.path.join(tmp, "extracted")
    run = subprocess.run([kvtool, "payload", "extract", exe_path, target], capture_output=True, text=True)
    check(run.returncode == 0, f"kvtool payload extract failed: {run.stderr}")
    extracted = sorted(os.listdir(target)) if os.path.isdir(target) else []
    check(extracted == sorted(os.path.basename(p) for p in library_paths), f"extracted {extracted}")
    for p in library_paths:
        out = os.path.join(target, os.path.basename(p))
        check(os.path.exists(out) and open(out, "rb").read() == open(p, "rb").read(),
              f"extracted {os.path.basename(p)} differs")

for f in failures:
    print("FAIL:", f)
print(f"{exe_path}: {len(data)} bytes, payload {length} bytes; "
      f"{'all checks passed' if not failures else f'{len(failures)} failed'}")
sys.exit(1 if failures else 0)
