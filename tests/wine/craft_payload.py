#!/usr/bin/env python3
"""Payloads a careful writer would never make, for the launcher's Wine tests.

Kept apart from the project's payload writer (kvtool payload append) on
purpose: it writes what that writer refuses to (unsafe names, stated sizes
that lie, trailers that point elsewhere), and as a second reading of the
format, independent of the C++ one, it catches a misreading that the
project's writer and reader would share.

  craft_payload.py strip EXE OUT
      OUT is EXE without its payload and trailer.
  craft_payload.py write [--dir NAME] [--size S] [--stream FILE] [--length L]
                         BASE OUT [NAME=FILE ...]
      OUT is BASE with a payload of the records NAME=FILE (names written as
      given, whatever they hold); --size states S instead of the archive's
      size, --stream compresses FILE's bytes instead of the records, and
      --length writes L into the trailer instead of the payload's length.

  file:    ... | payload (L bytes) | L | 0x829AB7A5
  payload: 0x829AB7A5 | identifier | key | scrambled region
  region:  directory name NUL | 0x033E0F0D | S | zlib stream
  archive: records back to back: name NUL | D | D bytes
"""
import argparse
import struct
import zlib

TRAILER_MAGIC = 0x829AB7A5
ARCHIVE_MAGIC = 0x033E0F0D
IDENTIFIER = 0x00060005
KEY = 0x5A3C9617


def scramble(region: bytes) -> bytes:
    key = KEY.to_bytes(4, "little")
    return bytes(b ^ key[(i + 1) % 4] for i, b in enumerate(region))


def strip(exe: str, out: str) -> None:
    data = open(exe, "rb").read()
    length, magic = struct.unpack_from("<II", data, len(data) - 8)
    if magic != TRAILER_MAGIC or length + 8 > len(data):
        raise SystemExit(f"{exe}: no payload")
    open(out, "wb").write(data[: len(data) - 8 - length])


def write(args) -> None:
    if args.stream:
        archive = open(args.stream, "rb").read()
    else:
        archive = b""
        for entry in args.records:
            name, path = entry.split("=", 1)
            body = open(path, "rb").read()
            archive += name.encode("utf-8") + b"\0" + struct.pack("<I", len(body)) + body
    size = args.size if args.size is not None else len(archive)
    region = args.dir.encode("utf-8") + b"\0" + struct.pack("<II", ARCHIVE_MAGIC, size)
    region += zlib.compress(archive, 9)
    payload = struct.pack("<III", TRAILER_MAGIC, IDENTIFIER, KEY) + scramble(region)
    length = args.length if args.length is not None else len(payload)
    base = open(args.base, "rb").read()
    open(args.out, "wb").write(base + payload + struct.pack("<II", length, TRAILER_MAGIC))


def main() -> None:
    parser = argparse.ArgumentParser()
    verbs = parser.add_subparsers(dest="verb", required=True)
    p = verbs.add_parser("strip")
    p.add_argument("exe")
    p.add_argument("out")
    p = verbs.add_parser("write")
    p.add_argument("--dir", default="")
    p.add_argument("--size", type=lambda t: int(t, 0))
    p.add_argument("--stream")
    p.add_argument("--length", type=lambda t: int(t, 0))
    p.add_argument("base")
    p.add_argument("out")
    p.add_argument("records", nargs="*")
    args = parser.parse_args()
    if args.verb == "strip":
        strip(args.exe, args.out)
    else:
        write(args)


if __name__ == "__main__":
    main()
