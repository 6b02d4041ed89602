#!/usr/bin/env python3
"""Effect marks of the interpreter's routines, computed from its call graph.

Every routine declared in ds/src/*.h carries a trailing mark of what a call
of it may do, and every call in the run-time ops (ds/src/prxpp*.cpp,
prxdo*.cpp) and the bridge (prxbridge*.cpp) that may run program code, and
after which its routine does more than return, is written inside RUNS(...)
or PP_PROTECT(...), as is every call of the pattern engine's files
(ds/src/prxreg*.cpp, prxsearch.cpp and their headers) through its door into
the interpreter that may run code, wherever it stands. docs/design.md
("Effect marks") gives the vocabulary and the rule; this tool works them out
and checks them.

How: each translation unit of ds/src (and the host layer it calls) is
compiled by clang to LLVM IR at -O0 with line tables, which shows every call
where the source makes it (nothing is inlined), with its line and column.
The effects are seeded at their sources, each by name, and carried up the
call graph to a fixed point:

  runs    a call of op_run (prxop.h), through which every op is run (the
          run loop and every other place that runs one), and whatever
          reaches one: a sub's call, a destructor, magic and tie methods,
          overloading, the die and warn hooks;
  jumps   the one throw (in jump_to);
  oom     a call of the funnel's out-of-memory answer, pool_out_of_memory.

IR that shows none of a source (a renamed runner, a clang that writes what
this tool does not read) is refused: nothing is checked or written (exit 2).

A call through a field of the pattern engine's door (the constant record
re_door) is a call of the routine the field holds. A call through any other
function pointer may reach every routine whose address the program takes
and whose source type matches, as the type test that clang puts before the
call (-fsanitize=cfi-icall) names it; the few untested calls (the library's
virtual ones) match by IR type with every pointer written ptr. Nothing read
depends on whether the IR's pointers are typed or opaque: clang 14 writes
both (--pointers), 15 and 16 opaque by default, 17 onwards opaque only.

A call of a [[noreturn]] routine never returns, so it gives its caller at
most "jumps" (whatever it runs on its way out, nothing of the caller runs
after it). A call inside a try whose handler takes the jump and does not
throw it again gives its caller no jump. A call of the ops or the bridge
after which its routine only returns (the call's value, or a constant)
needs no mark: nothing of the routine runs after it to read what the code
changed, and the call of the routine is marked where it is made. The
engine's door calls are marked wherever they stand: each one is a place
where the engine hands control to the interpreter.

Usage:
  scripts/effect_marks.py                 check the marks (exit 1 on a difference)
  scripts/effect_marks.py --print         the computed mark of each declared routine
  scripts/effect_marks.py --sites         the code-running calls of the ops and the bridge,
                                          and the engine's through its door
  scripts/effect_marks.py --write         rewrite the header and .def marks, wrap the
                                          unmarked code-running calls and take out
                                          the needless RUNS(...)
Options: --cache DIR (default .cache/effect_marks), --jobs N, --clang PATH,
--pointers typed|opaque.
Exit status 77 when clang++ cannot be found (the ctest test then skips).
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys

TOOL_VERSION = "4"

LEVELS = ["nojump", "oom", "jumps", "runs"]
NOJUMP, OOM, JUMPS, RUNS = range(4)
TAG_RE = re.compile(r"\[(nojump|oom|jumps|runs)\]")

# The marking macros: RUNS(call) is the call itself; PP_PROTECT(call) also
# stores and reloads the op's stack top around it.
MARK_MACROS = ("RUNS", "PP_PROTECT")

# The one routine through which every op is run (prxop.h): a call of it
# runs program code. Always inlined in the builds, a call of its own in the
# IR, where nothing is inlined.
RUN_HELPER = "op_run"

# Routines whose effect is given here rather than computed, each with why.
# The funnel's answer to a failed allocation is the source of "oom"; the two
# try-allocations set no_memory_ok around the funnel, so that it answers null.
GIVEN = {
    "_Z18pool_out_of_memoryP7PERLGCB": OOM,
    "_Z15pool_try_mallocP7PERLGCBm": NOJUMP,
    "_Z16pool_try_reallocP7PERLGCBPvm": NOJUMP,
}
# Calls whose effect on the caller is only oom: the funnel's answer.
OOM_SOURCES = {"_Z18pool_out_of_memoryP7PERLGCB"}
# Calls that run no program code although the callee may, on values the
# callee cannot tell from others: (caller, callee) -> why. The analysis
# follows no branch, so without these a fresh value's first store would
# count as releasing what it held, and the argument stack's growth as a
# tied array's EXTEND. A call listed here gives its caller at most "jumps".
NO_CODE_CALLS = {
    ("arg_stack_extend", "av_grow_to_index"): "the argument stacks are the interpreter's own arrays, never tied",
    ("sv_new_from_int", "sv_set_int"): "a new value holds nothing to release",
    ("sv_new_from_double", "sv_set_double"): "a new value holds nothing to release",
    ("sv_new_from_bytes", "sv_set_bytes"): "a new value holds nothing to release",
    ("sv_new_from_cstring", "sv_set_bytes"): "a new value holds nothing to release",
    ("new_undef_with_room", "sv_grow_buffer"): "a new value holds no reference to drop",
    ("sv_set_fresh_bytes", "sv_grow_buffer"): "a new value holds no reference to drop",
    ("re_trace_line", "prx_vfprintf"): "the engine's trace formats are literal, with C arguments only: no value to "
                                       "convert, no conversion the formatter warns of",
}


def site_file(path):
    base = os.path.basename(path)
    return path.startswith("ds/src/") and base.endswith(".cpp") and (
        base.startswith("prxpp") or base.startswith("prxdo") or base.startswith("prxbridge"))


# The pattern engine reaches the interpreter through one constant record of
# functions, its door (prxredoor.h), filled on the interpreter's side. A
# call through one of its fields is a call of the function the field holds.
# In the engine's files every door call that may run code is written inside
# RUNS(...), and no other call is; and no call of theirs reaches code in the
# interpreter but through the door, save the runners below.
DOOR = "re_door"

# The engine's files: every prxre* source and header, and the searches.
ENGINE_SEARCH = ("prxsearch.cpp", "prxsearch.h")

# Routines outside the engine that the engine may call directly although
# their mark is runs, each with why.
ENGINE_RUNNERS = {
    "jump_run": "runs only the body the engine gives it, the engine's own code, whose calls into the "
                "interpreter go through the door",
}

# The families the engine reaches only through its door, whatever their
# routines do: an engine file calls none of the routines their headers
# declare directly (it includes none of those headers either, which the
# tree's retired-idioms test holds).
DOOR_FAMILIES = ("prxmsg", "prxscope", "prxuni")


def engine_file(path):
    if not path or not path.startswith("ds/src/"):
        return False
    base = os.path.basename(path)
    return base in ENGINE_SEARCH or base.startswith("prxre") and base.endswith((".cpp", ".h"))


def door_family(path):
    """Whether path is a header of DOOR_FAMILIES."""
    return bool(path) and path.startswith("ds/src/") and path.endswith(".h") and \
        os.path.splitext(os.path.basename(path))[0] in DOOR_FAMILIES


# ---- the IR of one translation unit -------------------------------------------------

def split_top(text, sep=","):
    """Splits text at sep outside (), [], {} and <>."""
    out, depth, cur = [], 0, []
    for ch in text:
        if ch in "([{<":
            depth += 1
        elif ch in ")]}>":
            depth -= 1
        if ch == sep and depth == 0:
            out.append("".join(cur))
            cur = []
        else:
            cur.append(ch)
    if cur or out:
        out.append("".join(cur))
    return out


def match_close(text, i):
    """Index of the bracket closing the one at text[i]."""
    depth = 0
    for j in range(i, len(text)):
        c = text[j]
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
            if depth == 0:
                return j
    return len(text) - 1


STRUCT_SUFFIX = re.compile(r"(%(?:struct|class|union)\.[\w:.$]+?)\.\d+\b")
PARAM_ATTRS = {"noundef", "zeroext", "signext", "inreg", "noalias", "nocapture", "nofree", "nonnull",
               "readonly", "writeonly", "readnone", "returned", "immarg", "swiftself", "nest", "dso_local"}


def read_type(text):
    """The LLVM type at the start of text (typed pointers) and the rest."""
    text = text.lstrip()
    i = 0
    if text.startswith("%\""):
        i = text.index("\"", 2) + 1
    elif text[:1] in "{[<":
        i = match_close(text, 0) + 1
        if text.startswith("<{"):
            i = text.index("}>") + 2
    else:
        m = re.match(r"[%\w.$:-]+", text)
        i = m.end() if m else 0
    while i < len(text):
        c = text[i]
        if c == "*":
            i += 1
        elif c == " " and text[i + 1:i + 2] == "(" and not text[:i].rstrip().endswith("*") or c == "(":
            j = i if c == "(" else i + 1
            i = match_close(text, j) + 1
        elif text.startswith(" addrspace(", i):
            i = match_close(text, i + 10) + 1
        else:
            break
    ty = re.sub(r"\s+", "", text[:i])
    return STRUCT_SUFFIX.sub(r"\1", ty), text[i:]


def pointer_blind(ty):
    """The type as opaque-pointer IR spells it: every pointer is ptr."""
    return "ptr" if ty.endswith("*") else ty


def sig_of(ret, params):
    """A function type with its pointers written ptr, the same from typed
    and from opaque-pointer IR."""
    types = []
    for p in params:
        p = p.strip()
        if not p:
            continue
        if p == "...":
            types.append("...")
            continue
        types.append(pointer_blind(read_type(p)[0]))
    return pointer_blind(ret) + "(" + ",".join(types) + ")"


def strip_ret_attrs(text):
    words = text.split()
    while words and (words[0] in PARAM_ATTRS or words[0].startswith("align") or
                     words[0].startswith("dereferenceable") or words[0] in ("fastcc", "ccc", "tail", "notail",
                                                                           "musttail")):
        if words[0] == "align":
            words = words[2:]
        else:
            words = words[1:]
    return " ".join(words)


# The control-flow-integrity type test that clang puts before an indirect
# call (-fsanitize=cfi-icall): the pointer tested, and the callee's source
# type by its mangled name (or, for a type local to the unit, by a node).
TYPE_TEST_RE = re.compile(r'call i1 @llvm\.type\.test\((?:i8\*|ptr) (%[\w.]+), metadata (!"[^"]+"|!\d+)\)')
BITCAST_RE = re.compile(r'^(%[\w.]+) = bitcast .*? (%[\w.]+) to ')
TYPE_MD_RE = re.compile(r"!type !(\d+)")
TYPE_ID_RE = re.compile(r'^!\{i64 0, (!"[^"]+"|!\d+)\}$')
DEFINE_RE = re.compile(r'^(define|declare)\s+(.*?)(@(?:"[^"]+"|[\w.$]+))\(')
CALL_RE = re.compile(r'\b(call|invoke)\b\s+(.*?)\s?(@(?:"[^"]+"|[\w.$]+)|%[\w.]+|bitcast \(.*?@(?:"[^"]+"|[\w.$]+) to .*?\))\(')
REF_RE = re.compile(r'@(?:"[^"]+"|[\w.$]+)')
DBG_RE = re.compile(r"!dbg !(\d+)")
# A load of a field of the door: field K through a getelementptr, or field 0
# through the record itself (both pointer spellings of the IR).
DOOR_LOAD_RE = re.compile(r"^(%%[\w.]+) = load [^@]*?@%s(?:, i32 0, i32 (\d+)\))?(?:,|$)" % DOOR)
ATTR_GROUP_RE = re.compile(r"#(\d+)")
LINKAGES = ("internal", "private")


def parse_ir(text, tu):
    """The facts of one IR module: functions with their calls, references to
    functions outside calls, declarations, and the locations of calls."""
    meta = {}
    attr_noreturn = set()
    funcs = {}
    decls = {}
    refs = set()
    global_refs = []
    cur = None
    pending_invoke = None
    label = None
    pads = {}
    door_fields = None  # the functions the door's fields hold, in order
    door_regs = {}      # register -> door field loaded into it, in the current function
    lines = text.split("\n")
    for raw in lines:
        if raw.startswith("!"):
            m = re.match(r"^!(\d+) = (?:distinct )?(.*)$", raw)
            if m:
                meta[m.group(1)] = m.group(2)
            continue
        if raw.startswith("attributes #"):
            m = re.match(r"^attributes #(\d+) = \{(.*)\}", raw)
            if m and re.search(r"\bnoreturn\b", m.group(2)):
                attr_noreturn.add(m.group(1))
            continue
        if raw.startswith("define ") or raw.startswith("declare "):
            m = DEFINE_RE.match(raw)
            if not m:
                continue
            kind, pre, name = m.group(1), m.group(2), m.group(3)[1:].strip('"')
            open_at = m.end() - 1
            close_at = match_close(raw, open_at)
            params = split_top(raw[open_at + 1:close_at])
            words = [w for w in pre.split() if w not in ("dso_local", "local_unnamed_addr", "unnamed_addr",
                                                         "hidden", "protected", "default", "linkonce_odr",
                                                         "weak_odr", "internal", "private", "external",
                                                         "available_externally", "nounwind")]
            ret = read_type(strip_ret_attrs(" ".join(words)))[0]
            tail = raw[close_at + 1:]
            groups = ATTR_GROUP_RE.findall(tail)
            dbg = DBG_RE.search(tail)
            info = {
                "sig": sig_of(ret, params),
                "local": any(w in LINKAGES for w in pre.split()),
                "attrs": groups,
                "dbg": dbg.group(1) if dbg else None,
            }
            if kind == "define":
                info.update(calls=[], rethrows=False, type_mds=TYPE_MD_RE.findall(tail))
                funcs[name] = info
                cur = info
                label = None
                pads = {}
                door_regs = {}
                cur["_pads"] = pads
                tested, alias = {}, {}
                body, labels = [], {}
            else:
                decls[name] = info
            continue
        if raw.startswith("@%s = " % DOOR):
            # The door: its fields are read by the calls through it, which
            # are calls of what they hold; no address is taken. A unit
            # that only declares it leaves its fields to the unit that
            # fills it.
            if "{" not in raw:
                continue
            body = raw[raw.index("{") + 1:match_close(raw, raw.index("{"))]
            door_fields = []
            for item in split_top(body):
                names = REF_RE.findall(item)
                door_fields.append(names[-1][1:].strip('"') if names else None)
            continue
        if raw.startswith("@"):
            # A global: every function it names has its address taken.
            eq = raw.find("=")
            for r in REF_RE.findall(raw[eq:]):
                global_refs.append(r[1:].strip('"'))
            continue
        if cur is None:
            continue
        if raw == "}":
            for c in cur["calls"]:
                nxt = c.pop("_next")
                if "_to" in c:
                    nxt = labels.get(c.pop("_to"))
                if only_returns(body, labels, nxt, c.pop("_value")):
                    c["tail"] = True
            cur = None
            continue
        line = raw.strip()
        if pending_invoke is not None:
            pending_invoke["text"] += " " + line
            if "unwind label" in line:
                finish_invoke(pending_invoke)
                pending_invoke = None
            continue
        m = re.match(r"^(\d+):", raw)
        if m:
            label = m.group(1)
            labels[label] = len(body)
            continue
        if line:
            body.append(line)
        if "landingpad" in line:
            pads.setdefault(label, {"catch": False})
            continue
        dm = DOOR_LOAD_RE.match(line)
        if dm:
            door_regs[dm.group(1)] = int(dm.group(2) or 0)
            continue
        if line.startswith("catch ") and label in pads:
            if re.search(r"\b(?:i8\*|ptr) null\b", line) or "@_ZTI10JumpUnwind" in line:
                pads[label]["catch"] = True
            continue
        bm = BITCAST_RE.match(line)
        if bm:
            alias[bm.group(1)] = bm.group(2)
        tm = TYPE_TEST_RE.search(line)
        if tm:
            v = tm.group(1)
            tested[alias.get(v, v)] = type_id(tm.group(2), tu)
            continue
        cm = CALL_RE.search(line)
        if cm and not line.startswith(";"):
            callee = cm.group(3)
            if callee.startswith("@llvm."):
                continue
            call = {"line_text": line}
            if callee in door_regs:
                call["door_field"] = door_regs[callee]
                callee_name = None
            elif callee.startswith("%"):
                ret_part = strip_ret_attrs(cm.group(2))
                fn_type = None
                if ret_part.endswith(")") and "(" in ret_part:
                    # call ret (params...) %f(...): the function type is written out.
                    open_at = ret_part.index("(")
                    ret = read_type(ret_part[:open_at])[0]
                    fn_type = sig_of(ret, split_top(ret_part[open_at + 1:-1]))
                else:
                    ret = read_type(ret_part)[0]
                    open_at = cm.end() - 1
                    close_at = match_close(line, open_at)
                    fn_type = sig_of(ret, split_top(line[open_at + 1:close_at]))
                # Keyed by the callee's source type where clang tested it,
                # else by its IR type (virtual calls, the library's).
                tid = tested.get(callee)
                call["indirect"] = "id:" + tid if tid else "sig:" + fn_type
                callee_name = None
            else:
                inner = REF_RE.findall(callee)
                callee_name = inner[-1][1:].strip('"')
                call["callee"] = callee_name
            # Functions named elsewhere on the line (arguments) have their address taken.
            names = [r[1:].strip('"') for r in REF_RE.findall(line)]
            if callee_name is not None and callee_name in names:
                names.remove(callee_name)
            refs.update(names)
            call["attrs"] = ATTR_GROUP_RE.findall(line[cm.end():])
            # Where control goes on once the call returns, and the value it
            # returns, for only_returns.
            vm = re.match(r"(%[\w.]+) = ", line)
            call["_value"] = vm.group(1) if vm else None
            call["_next"] = len(body)
            if callee_name == "__cxa_rethrow":
                cur["rethrows"] = True
            if cm.group(1) == "invoke":
                call["text"] = line
                pending_invoke = call
                cur["calls"].append(call)
                if "unwind label" in line:
                    finish_invoke(call)
                    pending_invoke = None
                continue
            d = DBG_RE.search(line)
            call["dbg"] = d.group(1) if d else None
            del call["line_text"]
            cur["calls"].append(call)
            continue
        for r in REF_RE.findall(line):
            refs.add(r[1:].strip('"'))
    # Resolve the debug locations: file, line and column of each call, and
    # the file and line of each function.
    files = {}

    def file_of_scope(sid, seen=0):
        s = meta.get(sid, "")
        fm = re.search(r"\bfile: !(\d+)", s)
        if fm:
            f = meta.get(fm.group(1), "")
            nm = re.search(r'filename: "([^"]*)", directory: "([^"]*)"', f)
            if nm:
                return normalise(nm.group(2), nm.group(1))
        sm = re.search(r"\bscope: !(\d+)", s)
        if sm and seen < 20:
            return file_of_scope(sm.group(1), seen + 1)
        return None

    def loc(mid):
        s = meta.get(mid, "")
        m = re.match(r"!DILocation\(line: (\d+), column: (\d+), scope: !(\d+)", s)
        if not m:
            m2 = re.match(r"!DILocation\(line: (\d+), scope: !(\d+)", s)
            if not m2:
                return None
            return [file_of_scope(m2.group(2)), int(m2.group(1)), 0]
        sc = m.group(3)
        if sc not in files:
            files[sc] = file_of_scope(sc)
        return [files[sc], int(m.group(1)), int(m.group(2))]

    out_funcs = {}
    for name, f in funcs.items():
        sp = meta.get(f["dbg"] or "", "")
        lm = re.search(r"\bline: (\d+)", sp)
        nm = re.search(r'\bname: "([^"]*)"', sp)
        calls = []
        for c in f["calls"]:
            pad = c.pop("pad", None)
            caught = bool(pad and f["_pads"].get(pad, {}).get("catch"))
            entry = {"at": loc(c["dbg"]) if c.get("dbg") else None}
            if "door_field" in c:
                if door_fields is not None:
                    entry["callee"] = door_fields[c["door_field"]]
                else:
                    entry["door_field"] = c["door_field"]
                entry["door"] = True
            elif "callee" in c:
                entry["callee"] = c["callee"]
            else:
                entry["indirect"] = c["indirect"]
            if caught and not f["rethrows"]:
                entry["caught"] = True
            if any(g in attr_noreturn for g in c.get("attrs", [])):
                entry["noreturn"] = True
            if c.get("tail"):
                entry["tail"] = True
            calls.append(entry)
        type_ids = []
        for n in f["type_mds"]:
            tm = TYPE_ID_RE.match(meta.get(n, ""))
            if tm and not tm.group(1).endswith('.generalized"'):
                type_ids.append(type_id(tm.group(1), tu))
        out_funcs[name] = {
            "sig": f["sig"],
            "type_ids": type_ids,
            "local": f["local"],
            "noreturn": any(g in attr_noreturn for g in f["attrs"]),
            "file": file_of_scope(f["dbg"]) if f["dbg"] else None,
            "line": int(lm.group(1)) if lm else None,
            "name": nm.group(1) if nm else None,
            "calls": calls,
        }
    out_decls = {n: {"sig": d["sig"], "noreturn": any(g in attr_noreturn for g in d["attrs"])}
                 for n, d in decls.items()}
    # Which IR this was, for the tool's own test: a pointer type in a
    # routine's head is typed IR.
    typed = any(re.search(r"\*[ ,)]", raw) for raw in lines if raw.startswith(("define ", "declare ")))
    return {"tu": tu, "funcs": out_funcs, "decls": out_decls, "refs": sorted(set(refs) | set(global_refs)),
            "door_fields": door_fields, "pointers": "typed" if typed else "opaque"}


def type_id(md, tu):
    """The key of a function type: its mangled name, or for a type local to
    the unit (a node of its own), the unit and the node."""
    return md[2:-1] if md.startswith('!"') else tu + "::" + md


def typed_operands(text, n):
    """The first n operands of an instruction's operand list, each written
    after its type (typed or opaque pointers alike), without their types."""
    out = []
    for _ in range(n):
        _, text = read_type(text)
        operand, _, text = text.strip().partition(",")
        out.append(operand.strip())
    return out


def only_returns(body, labels, i, value):
    """Whether the routine, from body[i] on, does nothing but return: the
    value of the call just made (value: its name, None when it has none) or
    a constant, through a slot it may be stored in and loaded back from,
    over unconditional branches. Nothing of the routine runs after such a
    call, to read what the call's code may have changed."""
    if i is None:
        return False
    slot = None
    seen = set()
    while 0 <= i < len(body):
        s = body[i].split(", !dbg", 1)[0]
        i += 1
        if s == "unreachable" or s == "ret void":
            return True
        if s.startswith("ret "):
            v = typed_operands(s[4:], 1)[0]
            return not v.startswith("%") or v == value
        if s.startswith("store "):
            v, to = typed_operands(s[6:].replace("volatile ", "", 1), 2)
            if v.startswith("%") and v != value:
                return False
            slot = to
            continue
        m = re.match(r"^(%[\w.]+) = load ", s)
        if m:
            _, frm = typed_operands(s[m.end():], 2) if "," in s[m.end():] else (None, None)
            if slot is None or frm != slot:
                return False
            value = m.group(1)
            continue
        m = re.match(r"^br label %(\d+)$", s)
        if m and m.group(1) in labels and m.group(1) not in seen:
            seen.add(m.group(1))
            i = labels[m.group(1)]
            continue
        return False
    return False


def finish_invoke(call):
    text = call.pop("text")
    nm = re.search(r"\bto label %(\d+)", text)
    call["_to"] = nm.group(1) if nm else None
    m = re.search(r"unwind label %(\d+)", text)
    call["pad"] = m.group(1) if m else None
    d = DBG_RE.search(text)
    call["dbg"] = d.group(1) if d else None
    call.pop("line_text", None)


ROOT = None


def normalise(directory, filename):
    path = filename if os.path.isabs(filename) else os.path.join(directory, filename)
    path = os.path.normpath(path)
    if ROOT and path.startswith(ROOT + os.sep):
        return os.path.relpath(path, ROOT)
    return path


# ---- extraction, cached per translation unit -------------------------------------------

def sources(root):
    tus = sorted("ds/src/" + f for f in os.listdir(os.path.join(root, "ds/src"))
                 if f.startswith("prx") and f.endswith(".cpp"))
    tus += [f for f in ("host/hostcall.cpp", "host/xktool.cpp") if os.path.exists(os.path.join(root, f))]
    return tus


def header_digest(root):
    h = hashlib.sha1()
    for d in ("ds/src", "host"):
        if not os.path.isdir(os.path.join(root, d)):
            continue
        for f in sorted(os.listdir(os.path.join(root, d))):
            if f.endswith((".h", ".def", ".inc")):
                h.update(f.encode())
                with open(os.path.join(root, d, f)) as fh:
                    h.update(without_comments(fh.read()).encode())
    return h.hexdigest()


def without_comments(text):
    """The text with its // comments cut, lines kept: the marks are comments,
    and writing them leaves what clang makes of the headers as it was."""
    out = []
    for s in text.split("\n"):
        c = comment_start(s)
        out.append(s if c is None else s[:c])
    return "\n".join(out)


def clang_flags(root):
    return ["-std=c++20", "-I" + root, "-I" + os.path.join(root, "ds/src"), "-fno-strict-aliasing", "-w"]


# The IR the graph is read from: at -O0 with no pass run, so nothing is
# inlined, with line tables, and with clang's type test before each indirect
# call (control-flow integrity), which names the callee's source type
# whether the IR's pointers are typed or opaque.
IR_FLAGS = ["-O0", "-Xclang", "-disable-llvm-passes", "-S", "-emit-llvm", "-gline-tables-only",
            "-flto", "-fvisibility=hidden", "-fsanitize=cfi-icall", "-fno-sanitize-ignorelist"]


def clang_major(clang):
    out = subprocess.run([clang, "--version"], capture_output=True, text=True).stdout
    m = re.search(r"clang version (\d+)", out)
    return int(m.group(1)) if m else None


def pointer_flags(major, mode):
    """The flags that have clang of that major version write its IR with
    typed or with opaque pointers (mode; None: its default), or None when
    it cannot: clang 14 writes typed pointers unless told, 15 and 16 opaque
    unless told, 17 onwards opaque only."""
    if mode is None:
        return []
    if mode == "typed":
        if major is None or major <= 14:
            return []
        return ["-Xclang", "-no-opaque-pointers"] if major <= 16 else None
    if major is None or major <= 14:
        return ["-mllvm", "-opaque-pointers"]
    return []


def extract(args):
    clang, root, tu, src, cache_dir, key, extra = args
    path = os.path.join(cache_dir, tu.replace("/", "_") + ".json")
    if os.path.exists(path):
        try:
            with open(path) as fh:
                facts = json.load(fh)
            if facts.get("key") == key:
                return facts
        except (OSError, ValueError):
            pass
    cmd = [clang] + clang_flags(root) + extra + IR_FLAGS + ["-o", "-", src]
    res = subprocess.run(cmd, cwd=root, capture_output=True, text=True)
    if res.returncode != 0:
        raise RuntimeError("%s: %s" % (tu, res.stderr[-2000:]))
    global ROOT
    ROOT = root
    facts = parse_ir(res.stdout, tu)
    facts["key"] = key
    tmp = path + ".tmp%d" % os.getpid()
    with open(tmp, "w") as fh:
        json.dump(facts, fh)
    os.replace(tmp, path)
    return facts


def extract_all(clang, root, cache_dir, jobs, extra, headers_extra):
    """The facts of every unit, and of one that includes every header and
    has clang emit every routine the headers define, used or not; extra:
    flags for every unit but that one, which takes headers_extra."""
    os.makedirs(cache_dir, exist_ok=True)
    hd = header_digest(root)
    ver = subprocess.run([clang, "--version"], capture_output=True, text=True).stdout + " ".join(extra)
    work = []
    for tu in sources(root):
        with open(os.path.join(root, tu), "rb") as fh:
            key = hashlib.sha1((TOOL_VERSION + ver + hd).encode() + fh.read()).hexdigest()
        work.append((clang, root, tu, os.path.join(root, tu), cache_dir, key, extra))
    unit = os.path.join(cache_dir, ALL_HEADERS_TU)
    with open(unit, "w") as fh:
        fh.write(all_headers_unit(root))
    key = hashlib.sha1((TOOL_VERSION + ver + hd).encode()).hexdigest()
    work.append((clang, root, ALL_HEADERS_TU, unit, cache_dir, key, headers_extra + ["-Xclang", "-femit-all-decls"]))
    # The longest units first, so that the pool ends together.
    work.sort(key=lambda w: -os.path.getsize(w[3]))
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        return list(pool.map(extract, work))


# ---- the routines the headers declare ------------------------------------------------

LOC_TOKEN = re.compile(r"(<invalid sloc>|<built-in>:\d+:\d+|<scratch space>:\d+:\d+|line:\d+:\d+|col:\d+|"
                       r"[^\s<>,']+:\d+:\d+)")
DECL_LINE = re.compile(r"^[| `-]*(FunctionDecl|CXXMethodDecl|FunctionTemplateDecl) 0x[0-9a-f]+ (.*)$")


def all_headers_unit(root):
    headers = sorted(f for f in os.listdir(os.path.join(root, "ds/src")) if f.endswith(".h"))
    return "".join('#include "ds/src/%s"\n' % h for h in headers)


def rel(root, path):
    if not path or path.startswith("<"):
        return path
    path = os.path.normpath(os.path.join(root, path))
    return os.path.relpath(path, root) if path.startswith(root + os.sep) else path


def scan_declarations(clang, root, cache_dir):
    """Every routine declared in ds/src/*.h (directly, or by a row of a .def
    file that a header expands): name, the place of its name, its type."""
    key = hashlib.sha1((TOOL_VERSION + header_digest(root)).encode()).hexdigest()
    path = os.path.join(cache_dir, "declarations.json")
    if os.path.exists(path):
        try:
            with open(path) as fh:
                d = json.load(fh)
            if d.get("key") == key:
                return d["decls"]
        except (OSError, ValueError):
            pass
    unit = os.path.join(cache_dir, "all_headers.cpp")
    with open(unit, "w") as fh:
        fh.write(all_headers_unit(root))
    res = subprocess.run([clang] + clang_flags(root) + ["-fsyntax-only", "-Xclang", "-ast-dump", unit],
                         cwd=root, capture_output=True, text=True)
    if res.returncode != 0:
        raise RuntimeError("all headers: " + res.stderr[-2000:])
    # The .def files whose rows the headers expand.
    row_files = set()
    for h in os.listdir(os.path.join(root, "ds/src")):
        if h.endswith(".h"):
            with open(os.path.join(root, "ds/src", h)) as fh:
                for inc in re.findall(r'#include "([^"]+\.def)"', fh.read()):
                    row_files.add(inc if "/" in inc else "ds/src/" + inc)
    decls = []
    last_file, last_line = None, 0
    template_name = None
    for raw in res.stdout.split("\n"):
        m = DECL_LINE.match(raw)
        # Follow every location the dump prints, in order: each prints only
        # what changed since the one before.
        head = raw.split("'", 1)[0]
        locs = []
        for tok in LOC_TOKEN.findall(head):
            if tok == "<invalid sloc>":
                continue
            if tok.startswith("col:"):
                locs.append((last_file, last_line, int(tok[4:])))
            elif tok.startswith("line:"):
                _, ln, col = tok.split(":")
                last_line = int(ln)
                locs.append((last_file, last_line, int(col)))
            else:
                f, ln, col = tok.rsplit(":", 2)
                last_file, last_line = f, int(ln)
                locs.append((last_file, last_line, int(col)))
        if not m:
            continue
        kind, rest = m.group(1), m.group(2)
        if "implicit" in rest.split("'")[0].split():
            continue
        after = head.rsplit(">", 1)[-1].split()
        words = [w for w in after if not LOC_TOKEN.fullmatch(w) and w not in
                 ("used", "referenced", "invalid", "constexpr", "static", "inline", "extern", "prev", "parent")
                 and not w.startswith("0x")]
        if not words or not locs:
            continue
        name = words[-1]
        if kind == "FunctionTemplateDecl":
            template_name = (name, locs[-1])
            continue
        file, line, col = locs[-1]
        file = rel(root, file)
        # A routine of ds/src's headers: its name is written there, or in a
        # .def row (or pasted) by a macro that such a header defines.
        range_file = rel(root, locs[0][0])
        in_header = file.startswith("ds/src/") and file.endswith(".h")
        by_row = file in row_files or file == "<scratch space>" and (range_file or "").startswith(
            "ds/src/") and range_file.endswith(".h")
        if not (in_header or by_row):
            template_name = None
            continue
        ty = raw.split("'")[1] if "'" in raw else ""
        is_template = template_name is not None and template_name[0] == name and template_name[1] == locs[-1]
        template_name = None
        decls.append({"name": name, "file": file, "line": line, "col": col, "type": ty,
                      "template": is_template, "range_file": rel(root, locs[0][0]),
                      "range_line": locs[0][1]})
    # One entry per place: a template's pattern and its instances share the
    # pattern's place.
    seen, out = set(), []
    for d in decls:
        k = (d["name"], d["file"], d["line"], d["col"])
        if k in seen:
            continue
        seen.add(k)
        out.append(d)
    with open(path, "w") as fh:
        json.dump({"key": key, "decls": out}, fh)
    return out


# ---- the graph and the effects ------------------------------------------------------

class Program:
    def __init__(self, units):
        self.funcs = {}       # key -> facts (key: mangled name, or unit::name when local)
        self.noreturn = set()
        self.addr_by_key = {}  # the key of an indirect call -> the routines it may reach
        local_names = {}
        for u in units:
            for name, f in u["funcs"].items():
                key = u["tu"] + "::" + name if f["local"] else name
                if f["local"]:
                    local_names.setdefault(u["tu"], set()).add(name)
                if key in self.funcs:
                    continue
                f = dict(f)
                f["key"] = key
                f["tu"] = u["tu"]
                self.funcs[key] = f
                if f["noreturn"]:
                    self.noreturn.add(key)
            for name, d in u["decls"].items():
                if d["noreturn"]:
                    self.noreturn.add(name)
        # The sources of "runs": the definitions of the op runner (one per
        # unit that calls it, all one routine).
        self.seeds = {k for k, f in self.funcs.items() if f["name"] == RUN_HELPER}
        self.given = dict(GIVEN)
        self.given.update((k, RUNS) for k in self.seeds)
        door = None  # the routines the door's fields hold, from the unit that fills it
        self.door_unfilled = False
        for u in units:
            if u.get("door_fields") is not None:
                locals_ = local_names.get(u["tu"], set())
                door = [None if n is None else u["tu"] + "::" + n if n in locals_ else n for n in u["door_fields"]]
        for u in units:
            locals_ = local_names.get(u["tu"], set())

            def resolve(name, tu=u["tu"], locals_=locals_):
                return tu + "::" + name if name in locals_ else name
            u["_resolve"] = resolve
            for r in u["refs"]:
                key = resolve(r)
                f = self.funcs.get(key)
                if f is None:
                    continue
                for k in ["id:" + t for t in f["type_ids"]] + ["sig:" + f["sig"]]:
                    self.addr_by_key.setdefault(k, set()).add(key)
            for name, f in u["funcs"].items():
                key = resolve(name)
                if self.funcs[key]["tu"] != u["tu"]:
                    continue
                for c in f["calls"]:
                    if "door_field" in c:
                        # A field of a door filled in another unit.
                        field = c.pop("door_field")
                        if door is None:
                            self.door_unfilled = True
                        c["target"] = c["callee"] = door[field] if door else "%s.%d" % (DOOR, field)
                    elif "callee" in c:
                        c["target"] = resolve(c["callee"])
        # The calls that NO_CODE_CALLS names.
        # An entry whose caller is still there but no longer makes the call
        # is reported, so that the list does not outlive its reasons.
        names = {f["name"] for f in self.funcs.values()}
        self.unused_no_code = {pair for pair in NO_CODE_CALLS if pair[0] in names}
        for key, f in self.funcs.items():
            for c in f["calls"]:
                for t in self.targets(c):
                    pair = (f["name"], (self.funcs[t]["name"] if t in self.funcs else t))
                    if pair in NO_CODE_CALLS:
                        c["no_code"] = True
                        self.unused_no_code.discard(pair)
        self.callers = {}
        for key, f in self.funcs.items():
            for c in f["calls"]:
                for t in self.targets(c):
                    self.callers.setdefault(t, set()).add(key)

    def missing_sources(self):
        """The effects whose source the IR does not show: each of the three
        is seeded by name, and a change of the tree or of clang that hides
        one would leave every mark above it unseen."""
        called = set()
        for f in self.funcs.values():
            for c in f["calls"]:
                called.update(self.targets(c))
        missing = []
        if not self.seeds & called:
            missing.append("runs (no call of %s, which runs an op)" % RUN_HELPER)
        if "__cxa_throw" not in called:
            missing.append("jumps (no throw)")
        if not OOM_SOURCES & called:
            missing.append("oom (no call of %s)" % ", ".join(sorted(
                self.funcs[k]["name"] if k in self.funcs else k for k in OOM_SOURCES)))
        if self.door_unfilled:
            missing.append("the door's routines (calls through %s, which no unit fills)" % DOOR)
        return missing

    def engine_direct_runs(self, decls):
        """The calls written in the engine's files, other than through the
        door, of a routine outside the engine that may run code, save those
        of ENGINE_RUNNERS, and of any routine declared in a header of
        DOOR_FAMILIES: (place,
        callee name, what is wrong). Also notes the runners no longer called
        (unused_runners)."""
        out = set()
        family = {d["name"] for d in decls if door_family(d["file"])}
        names = {(f["name"] or "").split("<", 1)[0] for f in self.funcs.values()}
        self.unused_runners = set(ENGINE_RUNNERS) & names
        for f in self.funcs.values():
            for c in f["calls"]:
                at = c.get("at")
                if not at or not engine_file(at[0]) or c.get("door") or "target" not in c:
                    continue
                callee = self.funcs.get(c["target"])
                if callee is None or engine_file(callee["file"]):
                    continue
                if callee["name"] in family:
                    out.add((tuple(at), callee["name"] or c["target"], "a routine the engine reaches only through "
                             "its door"))
                    continue
                if self.call_effect(c, self.eff) != RUNS:
                    continue
                base = (callee["name"] or "").split("<", 1)[0]
                if base in ENGINE_RUNNERS:
                    self.unused_runners.discard(base)
                    continue
                out.add((tuple(at), callee["name"] or c["target"], "which may run code, other than through the "
                         "engine's door"))
        return sorted(out)

    def stray_op_runs(self):
        """Indirect calls of an op's run function made other than through
        the op runner: the runner's own indirect call gives the type."""
        run_keys = {c["indirect"] for k in self.seeds for c in self.funcs[k]["calls"] if "indirect" in c}
        out = []
        for k, f in self.funcs.items():
            if k in self.seeds:
                continue
            for c in f["calls"]:
                if c.get("indirect") in run_keys:
                    out.append((f, c))
        return out

    def targets(self, c):
        if "target" in c:
            return [c["target"]]
        if "callee" in c:
            return [c["callee"]]
        return sorted(self.addr_by_key.get(c["indirect"], ()))

    def call_effect(self, c, eff):
        if c.get("no_code"):
            return min(self.call_effect(dict(c, no_code=False), eff), JUMPS)
        e = NOJUMP
        for t in self.targets(c):
            if t in OOM_SOURCES:
                te = OOM
            elif t == "__cxa_throw":
                te = JUMPS
            else:
                te = eff.get(t, NOJUMP)
                if t in self.noreturn or c.get("noreturn"):
                    te = min(te, JUMPS)
            e = max(e, te)
            if e == RUNS:
                break
        if c.get("caught") and e != RUNS:
            e = NOJUMP
        return e

    def solve(self):
        eff = {}
        for key in self.funcs:
            eff[key] = self.given.get(key, NOJUMP)
        work = list(self.funcs)
        queued = set(work)
        while work:
            key = work.pop()
            queued.discard(key)
            if key in self.given:
                continue
            f = self.funcs[key]
            e = NOJUMP
            for c in f["calls"]:
                e = max(e, self.call_effect(c, eff))
                if e == RUNS:
                    break
            if e != eff[key]:
                eff[key] = e
                for caller in self.callers.get(key, ()):
                    if caller not in queued:
                        queued.add(caller)
                        work.append(caller)
        self.eff = eff
        return eff


def arity(type_text):
    """Parameter count of a routine type as the dump spells it."""
    if "(" not in type_text:
        return None
    i = type_text.index("(")
    j = match_close(type_text, i)
    inner = type_text[i + 1:j].strip()
    if not inner or inner == "void":
        return 0
    return len(split_top(inner))


def ir_arity(sig):
    i = sig.index("(")
    inner = sig[i + 1:match_close(sig, i)]
    return len(split_top(inner)) if inner else 0


class Marks:
    """The declared routines with their computed marks and the places the
    marks are written."""

    def __init__(self, root, prog, decls):
        self.root = root
        self.prog = prog
        self.problems = []
        by_name = {}
        by_place = {}
        for key, f in prog.funcs.items():
            if f["tu"] == ALL_HEADERS_TU and f["local"]:
                continue
            n = f["name"] or ""
            base = n.split("<", 1)[0]
            by_name.setdefault(base, []).append(key)
            if f["file"]:
                by_place.setdefault((f["file"], f["line"], base), []).append(key)
        self.routines = []
        for d in decls:
            keys = by_place.get((d["file"], d["line"], d["name"]))
            if not keys:
                cands = [k for k in by_name.get(d["name"], []) if not prog.funcs[k]["local"]]
                if len(cands) > 1 and not d["template"]:
                    n = arity(d["type"])
                    cands = [k for k in cands if ir_arity(prog.funcs[k]["sig"]) == n]
                if len(cands) > 1 and not d["template"]:
                    # Overloads of one arity: the one whose definition the
                    # header holds, else one defined outside every header.
                    cands = [k for k in cands if not (prog.funcs[k]["file"] or "").endswith(".h")] or cands
                keys = cands
            if not keys:
                self.problems.append("%s:%d: %s is declared but defined nowhere" % (d["file"], d["line"], d["name"]))
                continue
            e = NOJUMP
            for k in keys:
                ke = prog.eff.get(k, NOJUMP)
                if k in prog.noreturn:
                    ke = min(ke, JUMPS)
                if k in OOM_SOURCES:
                    ke = OOM
                e = max(e, ke)
            self.routines.append(dict(d, keys=keys, mark=e))
        self.place_marks()

    def text(self, path):
        if not hasattr(self, "_texts"):
            self._texts = {}
        if path not in self._texts:
            with open(os.path.join(self.root, path)) as fh:
                self._texts[path] = fh.read().split("\n")
        return self._texts[path]

    def place_marks(self):
        """The line each routine's mark goes on: the line that closes its
        parameter list, or for a routine declared by a .def row, the line
        that closes the row."""
        for r in self.routines:
            f, line, col = r["file"], r["line"], r["col"]
            if f == "<scratch space>":
                row = self.row_of_pasted(r)
                if row is None:
                    self.problems.append("%s: cannot find the .def row that declares it" % r["name"])
                    r["at"] = None
                    continue
                f, line, col = row
            lines = self.text(f)
            if f.endswith(".def"):
                # The row's macro call begins a line; the name may stand on a later one.
                while line > 1 and not re.match(r"\s*[A-Z_][A-Z0-9_]*\(", lines[line - 1]):
                    line -= 1
                close = self.close_line(f, line, lines[line - 1].index("("))
            else:
                open_at = lines[line - 1].find("(", col - 1)
                close = self.close_line(f, line, open_at) if open_at >= 0 else line
            r["at"] = (f, close)

    def close_line(self, f, line, col0):
        lines = self.text(f)
        depth = 0
        for ln in range(line, len(lines) + 1):
            s = lines[ln - 1]
            start = col0 if ln == line else 0
            for ch in s[start:].split("//", 1)[0]:
                if ch == "(":
                    depth += 1
                elif ch == ")":
                    depth -= 1
                    if depth == 0:
                        return ln
        return line

    def row_of_pasted(self, r):
        """The .def row whose expansion pasted the routine's name."""
        hdr = self.text(r["range_file"])
        ln = r["range_line"]
        while ln > 0 and not hdr[ln - 1].lstrip().startswith("#define"):
            ln -= 1
        m = re.match(r"\s*#define\s+(\w+)\(([^)]*)\)", hdr[ln - 1])
        if not m:
            return None
        macro, params = m.group(1), [p.strip() for p in m.group(2).split(",")]
        body = []
        while True:
            body.append(hdr[ln - 1])
            if not hdr[ln - 1].rstrip().endswith("\\"):
                break
            ln += 1
        body = " ".join(body)
        pastes = re.findall(r"(\w*)##(\w+)", body)
        for d in sorted(os.listdir(os.path.join(self.root, "ds/src"))):
            if not d.endswith(".def"):
                continue
            rows = self.text("ds/src/" + d)
            for i, s in enumerate(rows):
                rm = re.match(r"\s*%s\((.*)" % macro, s)
                if not rm:
                    continue
                args = [a.strip() for a in split_top(rm.group(1).rsplit(")", 1)[0])]
                for prefix, p in pastes:
                    if p in params and params.index(p) < len(args) and prefix + args[params.index(p)] == r["name"]:
                        return ("ds/src/" + d, i + 1, 1)
        return None

    def by_line(self):
        """{(file, line): [routines whose mark is written there, in order]}"""
        out = {}
        for r in self.routines:
            if r.get("at"):
                out.setdefault(r["at"], []).append(r)
        for v in out.values():
            v.sort(key=lambda r: (r["line"], r["col"]))
        return out

    def written(self, f, line):
        s = self.text(f)[line - 1]
        c = comment_start(s)
        return TAG_RE.findall(s[c:]) if c is not None else []

    def check(self):
        bad = []
        for (f, line), rs in sorted(self.by_line().items()):
            want = [LEVELS[r["mark"]] for r in rs]
            have = self.written(f, line)
            if have != want:
                bad.append("%s:%d: %s: marks %s, computed %s" % (
                    f, line, ", ".join(r["name"] for r in rs), " ".join("[%s]" % h for h in have) or "none",
                    " ".join("[%s]" % w for w in want)))
        return bad

    def rewrite(self):
        changed = set()
        for (f, line), rs in self.by_line().items():
            tags = " ".join("[%s]" % LEVELS[r["mark"]] for r in rs)
            lines = self.text(f)
            s = lines[line - 1]
            c = comment_start(s)
            if c is None:
                new = s.rstrip() + "  // " + tags
            else:
                rest = TAG_RE.sub("", s[c + 2:]).strip()
                new = s[:c].rstrip() + "  // " + tags + (" " + rest if rest else "")
            if new != s:
                lines[line - 1] = new
                changed.add(f)
        for f in changed:
            with open(os.path.join(self.root, f), "w") as fh:
                fh.write("\n".join(self.text(f)))
        return sorted(changed)


def comment_start(s):
    """Column of the // comment on a source line, outside string and
    character literals; None when there is none."""
    i, q = 0, None
    while i < len(s):
        ch = s[i]
        if q:
            if ch == "\\":
                i += 2
                continue
            if ch == q:
                q = None
        elif ch in "\"'":
            q = ch
        elif s.startswith("//", i):
            return i
        i += 1
    return None


ALL_HEADERS_TU = "all_headers.cpp"


# ---- the calls of the ops and the bridge ----------------------------------------------

NEEDLESS = "marked, but no call here needs it (none may run code, or its routine only returns after it)"
MARK_USE = re.compile(r"\b(%s)\(" % "|".join(MARK_MACROS))


class Sites:
    """The calls written in the site files, by place, with what each may do."""

    def __init__(self, root, prog):
        self.root = root
        self.prog = prog
        self.at = {}        # (file, line, col) -> [effect, {callee names}, {functions holding it}]
        for key, f in prog.funcs.items():
            for c in f["calls"]:
                at = c.get("at")
                if not at or not at[0] or not (site_file(at[0]) or engine_file(at[0]) and c.get("door")):
                    continue
                # A call of the ops or the bridge after which its routine
                # only returns needs no mark: nothing of the routine is left
                # to read a stale value, and its caller's call of the routine
                # carries the mark. A door call is marked wherever it stands.
                e = NOJUMP if c.get("tail") and not c.get("door") else prog.call_effect(c, prog.eff)
                place = (at[0], at[1], at[2])
                slot = self.at.setdefault(place, [NOJUMP, set(), set()])
                slot[0] = max(slot[0], e)
                if e == RUNS:
                    slot[1].add(c.get("callee") or "(indirect %s)" % c["indirect"])
                slot[2].add(f["name"] or key)
        self.texts = {}

    def text(self, f):
        if f not in self.texts:
            with open(os.path.join(self.root, f)) as fh:
                self.texts[f] = fh.read().split("\n")
        return self.texts[f]

    def files(self):
        d = os.path.join(self.root, "ds/src")
        return sorted("ds/src/" + f for f in os.listdir(d) if site_file("ds/src/" + f) or engine_file("ds/src/" + f))

    def marks_written(self, f):
        out = []
        for i, s in enumerate(self.text(f)):
            if s.lstrip().startswith("#define"):
                continue
            c = comment_start(s)
            code = s if c is None else s[:c]
            for m in MARK_USE.finditer(code):
                if in_string(code, m.start()):
                    continue
                out.append((f, i + 1, m.start() + 1))
        return out

    def is_marked(self, place):
        f, line, col = place
        s = self.text(f)[line - 1]
        return MARK_USE.match(s, col - 1) is not None

    def check(self):
        unmarked, needless = [], []
        for place, (e, callees, holders) in sorted(self.at.items()):
            if e == RUNS and not self.is_marked(place):
                unmarked.append((place, callees, holders))
        for f in self.files():
            for place in self.marks_written(f):
                slot = self.at.get(place)
                if not slot or slot[0] != RUNS:
                    needless.append(place)
        return unmarked, needless

    def rewrite(self, unmarked, needless):
        """Writes RUNS(...) around each unmarked call (a call inside another
        one that is wrapped is covered by it) and takes out each needless
        RUNS(...) that holds one call. Returns the places it could not wrap
        and the needless marks it left, PP_PROTECT's among them (it also
        keeps the stack top)."""
        failed, left = [], []
        by_file = {}
        for place, _, _ in unmarked:
            by_file.setdefault(place[0], ([], []))[0].append(place)
        for place in needless:
            by_file.setdefault(place[0], ([], []))[1].append(place)
        for f, (wraps, unwraps) in by_file.items():
            lines = self.text(f)
            starts = [0]
            for s in lines:
                starts.append(starts[-1] + len(s) + 1)
            src = "\n".join(lines)
            spans = []
            for (_, line, col) in wraps:
                a = starts[line - 1] + col - 1
                b = call_end(src, a)
                if b is None:
                    failed.append((f, line, col))
                    continue
                spans.append((a, b))
            spans.sort(key=lambda ab: (ab[0], -ab[1]))
            edits = []  # (offset, bytes taken out, text put in)
            end = -1
            for a, b in spans:
                if a < end:
                    if b > end:
                        failed.append((f,) + line_col(starts, a))
                    continue
                edits += [(a, 0, "RUNS("), (b, 0, ")")]
                end = b
            for (_, line, col) in unwraps:
                a = starts[line - 1] + col - 1
                inner = a + len("RUNS(")
                close = skip_group(src, inner - 1) if src.startswith("RUNS(", a) else None
                if close is None or call_end(src, inner) != close - 1:
                    left.append((f, line, col))
                    continue
                edits += [(a, len("RUNS("), ""), (close - 1, 1, "")]
            for off, n, text in sorted(edits, key=lambda e: e[0], reverse=True):
                src = src[:off] + text + src[off + n:]
            with open(os.path.join(self.root, f), "w") as fh:
                fh.write(src)
            self.texts[f] = src.split("\n")
        return failed, left


def line_col(starts, off):
    import bisect
    i = bisect.bisect_right(starts, off) - 1
    return (i + 1, off - starts[i] + 1)


def in_string(code, pos):
    q = None
    i = 0
    while i < pos:
        ch = code[i]
        if q:
            if ch == "\\":
                i += 2
                continue
            if ch == q:
                q = None
        elif ch in "\"'":
            q = ch
        i += 1
    return q is not None


def skip_group(src, i):
    """Index after the bracket group that opens at src[i], skipping literals
    and comments; None when it does not close."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = []
    n = len(src)
    while i < n:
        ch = src[i]
        if ch in "\"'":
            q = ch
            i += 1
            while i < n and src[i] != q:
                i += 2 if src[i] == "\\" else 1
        elif src.startswith("//", i):
            i = src.find("\n", i)
            if i < 0:
                return None
            continue
        elif src.startswith("/*", i):
            i = src.find("*/", i) + 1
        elif ch in pairs:
            stack.append(pairs[ch])
        elif ch in ")]}":
            if not stack or stack.pop() != ch:
                return None
            if not stack:
                return i + 1
        i += 1
    return None


def call_end(src, a):
    """The end of the call expression that begins at src[a]: its callee (a
    name, a member chain, a subscript, template arguments or a parenthesised
    expression) and then its argument list."""
    i = a
    n = len(src)
    seen_callee = False
    while i < n:
        ch = src[i]
        if ch == "(":
            j = skip_group(src, i)
            if j is None:
                return None
            if seen_callee:
                return j
            seen_callee = True
            i = j
        elif ch.isalnum() or ch == "_":
            while i < n and (src[i].isalnum() or src[i] == "_"):
                i += 1
            seen_callee = True
            if i < n and src[i] == "<":
                # Template arguments of a callee: a balanced <...> right after the name.
                depth, j = 0, i
                while j < n:
                    if src[j] == "<":
                        depth += 1
                    elif src[j] == ">":
                        depth -= 1
                        if depth == 0:
                            break
                    elif src[j] in ";{}":
                        j = n
                        break
                    j += 1
                if j < n and src[j + 1:j + 2] == "(":
                    i = j + 1
        elif src.startswith("->", i) or src.startswith("::", i):
            i += 2
        elif ch == ".":
            i += 1
        elif ch == "[":
            j = skip_group(src, i)
            if j is None:
                return None
            i = j
        elif ch in " \t\n" and seen_callee:
            # Space between a callee and its arguments is not written here.
            return None
        else:
            return None
    return None


# ---- main ------------------------------------------------------------------------------

def find_clang(given):
    names = [given] if given else [os.environ.get("CLANGXX", "")] + ["clang++"] + [
        "clang++-%d" % v for v in range(20, 13, -1)]
    for n in names:
        if n and shutil.which(n):
            return shutil.which(n)
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--root", default=os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")))
    ap.add_argument("--cache", default=None)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--clang", default=None)
    ap.add_argument("--print", action="store_true", dest="print_marks")
    ap.add_argument("--sites", action="store_true")
    ap.add_argument("--write", action="store_true")
    ap.add_argument("--why", metavar="NAME", help="the chain of calls that gives a routine its mark")
    ap.add_argument("--pointers", choices=("typed", "opaque"), default=None,
                    help="read IR with typed or with opaque pointers (default: as clang writes it)")
    a = ap.parse_args()
    root = os.path.abspath(a.root)
    global ROOT
    ROOT = root
    clang = find_clang(a.clang)
    if not clang:
        print("effect_marks: no clang++ found; the check is skipped")
        return 77
    major = clang_major(clang)
    extra = pointer_flags(major, a.pointers)
    if extra is None:
        print("effect_marks: clang %s writes no IR with %s pointers" % (major, a.pointers))
        return 77
    cache = os.path.abspath(a.cache or os.path.join(root, ".cache", "effect_marks"))
    if a.pointers:
        cache = os.path.join(cache, a.pointers)
    # clang 14's opaque pointers (a trial then) fail on the library's
    # <atomic> when every routine is emitted: the unit of all the headers
    # is read with typed pointers there, which gives the same facts.
    headers_extra = extra if major is None or major > 14 or a.pointers != "opaque" else []
    units = extract_all(clang, root, cache, a.jobs, extra, headers_extra)
    decls = scan_declarations(clang, root, cache)
    prog = Program(units)
    missing = prog.missing_sources()
    if missing:
        # Marks computed without a source would all read lower than they
        # are: refuse rather than check them or write them down.
        print("effect_marks: the IR from %s shows no source of %s; nothing is checked or written" % (
            clang, ", ".join(missing)))
        return 2
    prog.solve()
    marks = Marks(root, prog, decls)
    sites = Sites(root, prog)
    if a.why:
        return explain(prog, a.why)
    if a.print_marks:
        for r in sorted(marks.routines, key=lambda r: (r["file"], r["line"], r["col"])):
            print("%-8s %s  %s:%d" % (LEVELS[r["mark"]], r["name"], r["file"], r["line"]))
    if a.sites:
        for place, (e, callees, holders) in sorted(sites.at.items()):
            if e == RUNS:
                print("%s:%d:%d %s  (%s)" % (place[0], place[1], place[2], " ".join(sorted(callees)),
                                             " ".join(sorted(holders))))
    if a.write:
        changed = marks.rewrite()
        unmarked, needless = sites.check()
        failed, left = sites.rewrite(unmarked, needless)
        for f, line, col in failed:
            print("%s:%d:%d: cannot wrap this call by itself; mark it by hand" % (f, line, col))
        print("rewrote the marks in %d files, wrapped %d calls and took out %d marks; %d marks that no call "
              "needs are left to take out by hand" % (len(changed), len(unmarked) - len(failed),
                                                      len(needless) - len(left), len(left)))
        for f, line, col in left:
            print("%s:%d:%d: %s" % (f, line, col, NEEDLESS))
        return 0
    bad = marks.check()
    unmarked, needless = sites.check()
    for p in marks.problems:
        print(p)
    for b in bad:
        print(b)
    for (f, line, col), callees, holders in unmarked:
        print("%s:%d:%d: may run code (%s) but is not marked" % (f, line, col, ", ".join(sorted(callees))))
    for f, line, col in needless:
        print("%s:%d:%d: %s" % (f, line, col, NEEDLESS))
    for pair in sorted(prog.unused_no_code):
        print("NO_CODE_CALLS names a call that is no longer made: %s -> %s" % pair)
    direct = prog.engine_direct_runs(decls)
    for (f, line, col), name, why in direct:
        print("%s:%d:%d: calls %s, %s" % (f, line, col, name, why))
    for name in sorted(prog.unused_runners):
        print("ENGINE_RUNNERS names a routine the engine no longer calls: %s" % name)
    stray = prog.stray_op_runs()
    for f, c in stray:
        at = c.get("at") or ["?", 0, 0]
        print("%s:%d:%d: %s runs an op other than through %s" % (at[0], at[1], at[2], f["name"], RUN_HELPER))
    n = len(marks.problems) + len(bad) + len(unmarked) + len(needless) + len(prog.unused_no_code) + len(stray) + \
        len(direct) + len(prog.unused_runners)
    counts = [0] * 4
    for r in marks.routines:
        counts[r["mark"]] += 1
    door = [v[0] for p, v in sites.at.items() if not site_file(p[0])]
    print("effect marks: %d routines (%s), %d code-running call places in the ops and the bridge%s; %d problems" % (
        len(marks.routines), ", ".join("%d %s" % (counts[i], LEVELS[i]) for i in range(4)),
        sum(1 for p, v in sites.at.items() if v[0] == RUNS and site_file(p[0])),
        ", %d of the %d calls through the engine's door" % (door.count(RUNS), len(door)) if door else "", n))
    return 1 if n else 0


def explain(prog, name):
    """The shortest chain of calls from the routine to a source of its mark."""
    keys = [k for k, f in prog.funcs.items() if f["name"] == name or k == name or k.endswith("::" + name)]
    if not keys:
        print("no routine named %s" % name)
        return 1
    for start in keys:
        want = prog.eff.get(start, NOJUMP)
        if want == NOJUMP:
            print("%s: nojump" % name)
            continue
        prev = {start: None}
        queue = [start]
        end = None
        while queue and end is None:
            nxt = []
            for k in queue:
                f = prog.funcs.get(k)
                if not f or k in prog.given:
                    continue
                for c in f["calls"]:
                    if prog.call_effect(c, prog.eff) < want:
                        continue
                    if want == RUNS and any(t in prog.seeds for t in prog.targets(c)) or want == OOM and any(
                            t in OOM_SOURCES for t in prog.targets(c)) or want == JUMPS and any(
                            t == "__cxa_throw" for t in prog.targets(c)):
                        end = (k, c)
                        break
                    for t in prog.targets(c):
                        if t not in prev and (prog.eff.get(t, NOJUMP) >= want or t in prog.given):
                            prev[t] = (k, c)
                            nxt.append(t)
                if end:
                    break
            queue = nxt
        if not end:
            print("%s: %s, no chain found" % (name, LEVELS[want]))
            continue
        chain = []
        k, c = end
        chain.append("%s (%s:%s)" % (RUN_HELPER if want == RUNS else ",".join(prog.targets(c)),
                                    c["at"][0] if c.get("at") else "?",
                                    c["at"][1] if c.get("at") else "?"))
        while k is not None:
            f = prog.funcs[k]
            p = prev[k]
            at = p[1].get("at") if p else None
            chain.append("%s%s" % (f["name"], " (%s:%d)" % (at[0], at[1]) if at else ""))
            k = p[0] if p else None
        print("%s [%s]: %s" % (name, LEVELS[want], " <- ".join(chain)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
