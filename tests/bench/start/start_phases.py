#!/usr/bin/env python3
"""The phase table of scripts/measure-start.sh --phases.

Reads traced starts of Kivorra.exe and of the same-windows program: Wine's
debug output (WINEDEBUG=+pid,+timestamp,+loaddll,+file: every line starts
"SECONDS.MS:PID:TID:"), the runtime's trace with its clock (each line ends
with a tab and the milliseconds; Kivorra.exe only) and map_watch's line
(its fourth and fifth fields: the start and the map event on the same
clock). Finds the milestones of each start, and prints each phase's median
over the starts, with the minimum and maximum.

  start_phases.py kivorra DIR... -- anchor DIR...
Each DIR holds wine.log, watch.txt and (Kivorra.exe) runtime.txt.
"""
import re
import statistics
import sys

LINE = re.compile(r"^(\d+)\.(\d{3}):([0-9a-f]+):([0-9a-f]+):(.*)$")
EXE = re.compile(r'loaddll:.*Loaded L"[^"]*\\([^\\"]+\.exe)" at 00400000')


def wine_events(path):
    """(ms, pid, text) of every debug line."""
    events = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = LINE.match(line.rstrip("\n"))
            if m:
                # Wine doubles the backslashes of the paths it prints.
                events.append((int(m[1]) * 1000 + int(m[2]), m[3], m[5].replace("\\\\", "\\")))
    return events


def runtime_events(path):
    """(ms, text) of every runtime trace line that carries the clock."""
    events = []
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                text, _, clock = line.rstrip("\n").rpartition("\t")
                if text:
                    events.append((float(clock), text))
    except FileNotFoundError:
        pass
    return events


class Start:
    """The milestones of one traced start, in ms on the common clock."""

    def __init__(self, folder):
        with open(f"{folder}/watch.txt") as f:
            fields = f.read().split()
        self.started, self.mapped = float(fields[3]), float(fields[4])
        events = wine_events(f"{folder}/wine.log")
        # The program is the process whose exe is loaded at the 32-bit base.
        self.exe_name, pid = "", None
        for ms, p, text in events:
            m = EXE.search(text)
            if m:
                self.exe_name, pid = m[1], p
                break
        self.events = [(ms, text) for ms, p, text in events if p == pid]
        self.runtime = runtime_events(f"{folder}/runtime.txt")

    def first(self, pattern, after=0.0):
        """The first Wine event at or after `after` whose text matches."""
        rx = re.compile(pattern, re.IGNORECASE)
        for ms, text in self.events:
            if ms >= after and rx.search(text):
                return float(ms)
        return None

    def loaded(self, name, after=0.0):
        return self.first(r"loaddll:.*Loaded L\".*\\" + re.escape(name) + r"\"", after)

    def trace(self, prefix):
        for ms, text in self.runtime:
            if text.startswith(prefix):
                return ms
        return None


def common_milestones(s):
    """What every Wine program goes through before its own code runs."""
    return {
        "start": s.started,
        "exe": s.loaded(s.exe_name),
        "user32": s.loaded("user32.dll"),
        # user32 loads imm32 last in its start.
        "user32 ready": s.loaded("imm32.dll"),
        "mapped": s.mapped,
    }


def kivorra_milestones(s):
    m = common_milestones(s)
    m["launcher"] = s.first(r"CreateFileW L\".*" + re.escape(s.exe_name) + r"\" GENERIC_READ")
    m["read"] = s.first(r"GetTempPathW returning", m["launcher"] or 0)
    m["inflated"] = s.first(r"CreateFileW L\".*\\~kv[0-9a-f]+-0\.tmp\"", m["read"] or 0)
    m["written"] = s.first(r"CreateFileW L\".*\\E_N[^\\]*\\[^~\\]*\" GENERIC_READ", m["inflated"] or 0)
    m["verified"] = s.first(r"NtCreateFile .*access=80100000 .*krnln\.fnr", m["written"] or 0)
    m["kernel"] = s.loaded("krnln.fnr")
    m["display driver"] = s.loaded("winex11.drv", m["kernel"] or 0)
    m["theme"] = s.loaded("uxtheme.dll", m["kernel"] or 0)
    m["iext open"] = s.first(r"NtCreateFile .*access=80100000 .*iext\.fne", m["kernel"] or 0)
    m["iext"] = s.loaded("iext.fne")
    m["window system"] = s.trace("window system")
    m["create window"] = s.trace("create window")
    m["controls"] = s.trace("event 0 of")
    m["shown"] = s.trace("mapped")
    m["painted"] = s.trace("painted")
    return m


def anchor_milestones(s):
    m = common_milestones(s)
    m["display driver"] = s.loaded("winex11.drv")
    m["theme"] = s.loaded("uxtheme.dll")
    m["comctl32"] = s.loaded("comctl32.dll")
    return m


COMMON_PHASES = [
    ("Wine starts the process, maps the exe", "start", "exe"),
    ("system libraries loaded", "exe", "user32"),
    ("system libraries started (user32 attach)", "user32", "user32 ready"),
]

KIVORRA_PHASES = COMMON_PHASES + [
    ("  until the launcher runs", "user32 ready", "launcher"),
    ("launcher: reading the exe's payload", "launcher", "read"),
    ("launcher: unscrambling and inflating", "read", "inflated"),
    ("launcher: writing the files", "inflated", "written"),
    ("launcher: verifying them (reading back)", "written", "verified"),
    ("loading the kernel and its imports", "verified", "kernel"),
    ("comctl32 start: desktop, display driver", "kernel", "display driver"),
    ("  display driver start", "display driver", "theme"),
    ("  theme; kernel start; image read, checked", "theme", "iext open"),
    ("loading iext", "iext open", "iext"),
    ("form data parsed, image loaded, relocated", "iext", "window system"),
    ("window classes, default font, entry code", "window system", "create window"),
    ("editor window and controls built", "create window", "controls"),
    ("event 0, ShowWindow", "controls", "shown"),
    ("  the X map event arrives", "shown", "mapped"),
    ("total: start to the editor mapped", "start", "mapped"),
    ("first paint (after the map)", "shown", "painted"),
]

ANCHOR_PHASES = COMMON_PHASES + [
    ("fonts, classes, until the display driver", "user32 ready", "display driver"),
    ("  display driver start", "display driver", "theme"),
    ("  theme, form window, until comctl32", "theme", "comctl32"),
    ("controls built, ShowWindow, X map", "comctl32", "mapped"),
    ("total: start to the editor mapped", "start", "mapped"),
]


def table(title, phases, milestone_sets):
    print(f"{title} ({len(milestone_sets)} traced starts): median ms (min-max)")
    for name, a, b in phases:
        spans = [m[b] - m[a] for m in milestone_sets if m.get(a) is not None and m.get(b) is not None]
        if not spans:
            print(f"  {name:<44} {'-':>7}")
            continue
        print(f"  {name:<44} {statistics.median(spans):7.0f}  ({min(spans):.0f}-{max(spans):.0f})")


def main(argv):
    if "--" not in argv or argv[0] != "kivorra" or argv[argv.index("--") + 1] != "anchor":
        print(__doc__, file=sys.stderr)
        return 2
    cut = argv.index("--")
    kivorra = [kivorra_milestones(Start(d)) for d in argv[1:cut]]
    anchor = [anchor_milestones(Start(d)) for d in argv[cut + 2:]]
    table("Kivorra.exe", KIVORRA_PHASES, kivorra)
    print()
    table("same-windows program", ANCHOR_PHASES, anchor)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
