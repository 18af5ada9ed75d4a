# SPDX-License-Identifier: MIT
"""What each register of an entry point holds, instruction by instruction,
so that a move is pure only where no input can choose its address.

A register is STACK (the stack pointer, or derived from it by a move or
address arithmetic), POINTER (the matrix's address, as the entry point is
given it, or derived from it), CONST (a number the code loads itself) or
DATA (anything else: an element, what a call returned, what came in). A
stack slot holds the kind last stored to it, keyed by its place relative
to the stack pointer at entry; a slot never written holds DATA, but for
i686's argument slot, which holds POINTER. Branches go only forward, so
one pass in order sees every path: where paths meet, a register keeps its
kind only if every path gave it the same.
"""

import re
from dataclasses import dataclass

STACK, POINTER, CONST, DATA = "STACK", "POINTER", "CONST", "DATA"
NUMBER = r"-?(?:0x[0-9a-f]+|\d+)"


@dataclass(frozen=True)
class Frame:
    """A processor's registers and addressing, as its disassembly prints them
    (registers named as `name` gives them)."""

    stack: str  # the stack pointer
    argument: str  # the register the matrix's address comes in; "" where it comes on the stack (i686)
    preserved: str  # the registers a call leaves as they were
    # A memory operand, with the groups disp, base and index, and, in
    # brackets, pre ("!") and post (the writeback after them).
    memory: str
    stores: str  # mnemonics that write memory (x86: a move whose memory operand is the destination)
    adds: str  # mnemonics that add a number or a register: DEST, [SOURCE,] AMOUNT
    subtracts: str
    constants: str  # loads a number into a register: groups dest and value
    # The registers that can hold an address, as a disassembly names them:
    # the general registers of the address's width. Anything else a
    # register is given (a vector register, a lane of one, a narrower part
    # of a general one) holds DATA, whatever it came from: a move that
    # replaces part of a register keeps the rest. A number is also kept in
    # the parts that zero what lies above them (x86-64's 32-bit registers,
    # arm64's w registers).
    full: str = r"(?!)"
    extends: str = r"(?!)"
    word: int = 8  # the bytes a push moves
    zero: str = r"(?!)"  # a register that always reads zero
    att: bool = False  # x86's AT&T syntax: the destination last
    update: str = r"(?!)"  # PowerPC's store with update: the base becomes the address


def x86_register(name):
    """The full register a part of it names (%eax -> %rax, %r9d -> %r9)."""
    if m := re.fullmatch(r"%e([a-d]x|si|di|sp|bp)", name):
        return f"%r{m[1]}"
    if m := re.fullmatch(r"%(r\d+)[dw]", name):
        return f"%{m[1]}"
    return name


def aarch64_register(name):
    if m := re.fullmatch(r"w(\d+)", name):
        return f"x{m[1]}"
    return {"wsp": "sp", "wzr": "xzr"}.get(name, name)


def arm_register(name):
    return {"fp": "r11", "ip": "r12", "sl": "r10", "sb": "r9"}.get(name, name)


X86_MEMORY = rf"(?:%[c-gs]s:)?(?P<disp>{NUMBER})?\((?P<base>%\w+)?(?:, (?P<index>%\w+)(?:, (?P<scale>\d))?)?\)"
BRACKETS = (rf"\[(?P<base>\w+)(?:, #(?P<disp>{NUMBER})|, (?P<index>[a-z]\w*)[^\]]*)?\](?P<pre>!)?"
            rf"(?:, #(?P<post>{NUMBER}))?")
PARENS = rf"(?P<disp>{NUMBER})\((?P<base>%?\w+)\)"
# i686's registers are named as x86-64's (%esp as %rsp).
X86 = dict(memory=X86_MEMORY, stores="", adds=r"add[lq]?|lea[lq]?", subtracts=r"sub[lq]?",
           constants=r"mov[lq]? \$(?P<value>\S+), (?P<dest>%\w+)", att=True)
PPC = dict(stack="r1", argument="r3", preserved=r"r(1|1[4-9]|2\d|3[01])", full=r"r?\d+", memory=PARENS, stores=r"st\w+",
           adds=r"addi", subtracts=r"(?!)", constants=r"li (?P<dest>r\d+), (?P<value>\S+)", update=r"st\w+u")
FRAMES = {
    "x86_64": Frame(stack="%rsp", argument="%rdi", preserved=r"%(rbx|rbp|rsp|r1[2-5])",
                    full=r"%r([a-d]x|si|di|sp|bp|\d+)", extends=r"%e([a-d]x|si|di|sp|bp)|%r\d+d", **X86),
    "i686": Frame(stack="%rsp", argument="", preserved=r"%r(bx|bp|sp|si|di)", word=4,
                  full=r"%[er]([a-d]x|si|di|sp|bp)", **X86),  # %rsp: the name %esp is kept under
    "aarch64": Frame(stack="sp", argument="x0", preserved=r"x(19|2\d)|sp", full=r"x\d+|sp|xzr",
                     extends=r"w\d+|wzr", memory=BRACKETS, stores=r"st\w+",
                     adds=r"add", subtracts=r"sub", constants=r"mov[zn]? (?P<dest>[xw]\d+), #(?P<value>\S+)",
                     zero="xzr"),
    "arm": Frame(stack="sp", argument="r0", preserved=r"r([4-9]|1[01])|sp", full=r"r\d+|sp|lr|fp|ip|sl|sb",
                 memory=BRACKETS,
                 stores=r"(str|strd|vstr)(\.w)?", adds=r"adds?(\.w)?|addw", subtracts=r"subs?(\.w)?|subw",
                 constants=r"movs?(\.w)? (?P<dest>r\d+), #(?P<value>\S+)", word=4),
    "powerpc": Frame(word=4, **PPC),
    "powerpc64": Frame(**PPC),
    "riscv64": Frame(stack="sp", argument="a0", preserved=r"s\d+|sp",
                     full=r"zero|ra|sp|gp|tp|fp|t[0-6]|s\d+|a[0-7]", memory=PARENS, stores=r"s[bhwd]|fs[wd]",
                     adds=r"addi|add", subtracts=r"(?!)", constants=r"li (?P<dest>\w+), (?P<value>\S+)",
                     zero="zero"),
    "s390x": Frame(stack="%r15", argument="%r2", preserved=r"%r([6-9]|1[0-5])", full=r"%r\d+", memory=PARENS,
                   stores=r"st\w*|mv\w*", adds=r"aghik?|la|lay", subtracts=r"(?!)",
                   constants=r"lghi (?P<dest>%r\d+), (?P<value>\S+)"),
    "mips64": Frame(stack="sp", argument="a0", preserved=r"s[0-8]|fp|sp|gp",
                    full=r"zero|at|v[01]|a[0-7]|t\d|s[0-8]|k[01]|gp|sp|fp|ra", memory=PARENS,
                    stores=r"s[bhwd]|s[wd]c1", adds=r"daddiu", subtracts=r"(?!)",
                    constants=r"li (?P<dest>\w+), (?P<value>\S+)", zero="zero"),
}
NORMALISE = {"x86_64": x86_register, "i686": x86_register, "aarch64": aarch64_register, "arm": arm_register}
# Compare, test and the like: they read their first operand, write none.
READS_ONLY = r"cmp\w*|test\w*|tst|cmn|ltgr|mt\w+|c[lg]?r|clc|push\w*"
# The bytes an access moves, by mnemonic where the mnemonic says; elsewhere
# by the register's width (a pair twice that).
ACCESS = [
    (16, r"lxvd2x|stxvd2x|mov[au]p[sd]|movdq[au]|unpck[lh]p[sd]|punpck\w+|shufp[sd]|pshufd"),
    (8, r"ld|sd|std|lfd|stfd|lg|stg|fld|fsd|ldc1|sdc1|movsd|movq|movhp[sd]|movlp[sd]|cmpq|stdu"),
    (4, r"lwz|stw|stwu|lw|lwu|sw|l|st|llgf|flw|fsw|movss|movd|movl|cmpl|lfs|stfs"),
]
ACCESS_BY_REGISTER = [(16, r"q\d+"), (4, r"%e\w+|%r\d+d|[wsr]\d+"), (8, r"%r\w+|[xd]\d+")]
PAIRS = r"ldp|stp|ldrd(\.w)?|strd(\.w)?"


@dataclass(frozen=True)
class Value:
    kind: str
    root: int = 0  # STACK: the stack pointer it is relative to (a new one after an alignment)
    offset: int = None  # STACK, POINTER: bytes from the root or the matrix; CONST: the number

    def plus(self, n):
        if self.kind == DATA:
            return self
        return Value(self.kind, self.root, None if None in (self.offset, n) else self.offset + n)


def number(text):
    try:
        return int(text.lstrip("$#"), 0)
    except (AttributeError, ValueError):
        return None


def split_operands(operands):
    """The operands, split at the commas outside brackets and braces."""
    out, depth, current = [], 0, ""
    for ch in operands:
        depth += 1 if ch in "([{" else -1 if ch in ")]}" else 0
        if ch == "," and depth == 0:
            out.append(current.strip())
            current = ""
        else:
            current += ch
    return out + ([current.strip()] if current.strip() else [])


class Kinds:
    """The kind of every register and stack slot at one point of an entry
    point, and the verdict on each access it makes."""

    def __init__(self, key, element):
        self.frame = FRAMES[key]
        self.key = key
        self.element = element  # 4 for a GLfloat matrix, 8 for a GLdouble one
        self.registers = {self.frame.stack: Value(STACK, 0, 0)}
        if self.frame.argument:
            self.registers[self.frame.argument] = Value(POINTER, 0, 0)
        self.slots = {}  # (root, offset) -> (size, Value)
        self.roots = 0

    def name(self, register):
        return NORMALISE.get(self.key, lambda r: r)(register.strip())

    def of(self, operand):
        """The Value of a register, or of an immediate number."""
        if (n := number(operand)) is not None and not re.fullmatch(r"%?[a-z]\w*", operand):
            return Value(CONST, 0, n)
        register = self.name(operand)
        if re.fullmatch(self.frame.zero, register):
            return Value(CONST, 0, 0)
        return self.registers.get(register, Value(DATA))

    def set(self, register, value):
        raw = register.strip()
        if not re.fullmatch(self.frame.full, raw) and not (value.kind == CONST
                                                          and re.fullmatch(self.frame.extends, raw)):
            value = Value(DATA)
        self.registers[self.name(raw)] = value

    def fork(self):
        return dict(self.registers), dict(self.slots)

    def join(self, states):
        """Where paths meet, a register or a slot keeps what every path left
        in it, or holds DATA."""
        if not states:
            return
        (registers, slots), others = states[0], states[1:]
        self.registers = {r: v for r, v in registers.items() if all(o[0].get(r) == v for o in others)}
        self.slots = {k: v for k, v in slots.items() if all(o[1].get(k) == v for o in others)}

    def after_call(self):
        """A call leaves DATA in every register it may change."""
        self.registers = {r: v for r, v in self.registers.items() if re.fullmatch(self.frame.preserved, r)}

    def step(self, text):
        """Follows one instruction that neither calls nor branches; returns
        why it is no pure move (nor address arithmetic), or None."""
        mnemonic, _, operands = text.partition(" ")
        ops = split_operands(operands)
        if self.frame.att:
            ops = ops[::-1]  # the destination first, as elsewhere
        if self.key.startswith("powerpc") and re.fullmatch(r"(l|st)f\w*|f\w+", mnemonic):
            # LLVM prints a floating-point register as a bare number, as
            # powerpc_text does a general one: these are floating-point.
            ops = [op if "(" in op else "f" + op.lstrip("rf") for op in ops]
        for handle in (self.stack_move, self.constant, self.arithmetic, self.memory_move, self.register_move):
            done, reason = handle(mnemonic, ops)
            if done:
                return reason
        if ops and re.fullmatch(r"%?\w+", ops[0]) and not re.fullmatch(f"{self.frame.stores}|{READS_ONLY}",
                                                                        mnemonic):
            # Anything else that writes a register leaves DATA in it, but for
            # an alignment of the stack pointer, which is a new one.
            if self.name(ops[0]) == self.frame.stack and self.of(ops[0]).kind == STACK:
                self.roots += 1
                self.set(ops[0], Value(STACK, self.roots, 0))
            else:
                self.set(ops[0], Value(DATA))
        return None

    # Memory

    def access(self, mnemonic, register):
        for size, pattern in ACCESS:
            if re.fullmatch(pattern, mnemonic):
                return size
        for size, pattern in ACCESS_BY_REGISTER:
            if re.fullmatch(pattern, register or ""):
                return size * (2 if re.fullmatch(PAIRS, mnemonic) else 1)
        return 4

    def verdict(self, place, base, index, size, store):
        """Why an access of SIZE bytes at PLACE, through BASE and INDEX, is
        no pure move, or None."""
        if index is not None and index.kind != CONST:
            return f"indexed by {index.kind.lower()}"
        if base.kind not in (STACK, POINTER):
            return f"through an address that is {base.kind.lower()}"
        if store and base.kind != STACK:
            return "a store into the matrix"
        if base.kind == POINTER:
            if place.offset is None or not 0 <= place.offset <= 16 * self.element - size:
                return "outside the matrix"
            return None
        sp = self.registers.get(self.frame.stack, Value(DATA))
        if sp.kind == STACK and sp.root == place.root and None not in (sp.offset, place.offset) \
                and place.offset < sp.offset:
            return "below the stack pointer"
        return None

    def overlapping(self, place, size):
        return [k for k, (s, _) in self.slots.items()
                if k[0] == place.root and k[1] < place.offset + size and place.offset < k[1] + s]

    def load(self, place, size):
        """What a load of SIZE bytes at PLACE gives: what was stored there,
        of the same size; on i686 the argument's slot, never written, holds
        the matrix's address."""
        if place.kind != STACK or place.offset is None:
            return Value(DATA)
        if (stored := self.slots.get((place.root, place.offset))) and stored[0] == size:
            return stored[1]
        if not self.frame.argument and (place.root, place.offset, size) == (0, 4, 4) \
                and not self.overlapping(place, size):
            return Value(POINTER, 0, 0)
        return Value(DATA)

    def store(self, place, size, value):
        if place.kind != STACK:
            return
        if place.offset is None:
            self.slots = {k: v for k, v in self.slots.items() if k[0] != place.root}
            return
        for k in self.overlapping(place, size):
            del self.slots[k]
        self.slots[(place.root, place.offset)] = (size, value)

    def memory(self, mnemonic, ops):
        """The memory operand: its position (None for PowerPC's indexed
        forms) and its groups, or (None, None)."""
        for n, op in enumerate(ops):
            if self.frame.memory is BRACKETS and n + 1 < len(ops) and re.fullmatch("#" + NUMBER, ops[n + 1]):
                op = f"{op}, {ops[n + 1]}"
            if m := re.fullmatch(self.frame.memory, op):
                return n, {"pre": None, "post": None, "index": None, "scale": None, **m.groupdict()}
        if self.key.startswith("powerpc") and re.fullmatch(r"[a-z0-9]+x", mnemonic) and len(ops) == 3:
            # lxvd2x vs0, r9, r3: one of the registers is the base, the
            # other, which must be CONST, the index; r0 there reads as 0.
            a = "0" if ops[1] in ("0", "r0") else ops[1]
            base, index = (ops[2], a) if self.of(a).kind == CONST else (a, ops[2])
            return None, {"pre": None, "post": None, "disp": None, "base": base, "index": index, "scale": None}
        return None, None

    def memory_move(self, mnemonic, ops):
        if re.fullmatch(r"lea\w*|la|lay|push\w*|pop\w*|stm\w*|ldm\w*|lmg", mnemonic):
            return False, None
        n, memory = self.memory(mnemonic, ops)
        if memory is None:
            return False, None
        registers = ops[:1] if n is None else [op for k, op in enumerate(ops)
                                               if k != n and re.fullmatch(r"%?[a-z]\w*", op)]
        store = n == 0 and not re.fullmatch(READS_ONLY, mnemonic) if self.frame.att else \
            bool(re.fullmatch(self.frame.stores, mnemonic))
        size = self.access(mnemonic, registers[0] if registers else None)
        base = self.of(memory["base"]) if memory["base"] else Value(CONST, 0, 0)
        index = self.of(memory["index"]) if memory["index"] else None
        place = base.plus(0 if memory["post"] else number(memory["disp"] or "0"))
        if index is not None and index.kind == CONST:
            place = place.plus(None if index.offset is None else index.offset * int(memory["scale"] or 1))
        half = size // 2 if re.fullmatch(PAIRS, mnemonic) else size
        targets = registers[:2] if re.fullmatch(PAIRS, mnemonic) else registers[:1]
        stored = [self.of(t) for t in targets] or [self.of(op) for k, op in enumerate(ops) if k != n][:1]
        if memory["pre"] or re.fullmatch(self.frame.update, mnemonic):
            self.set(memory["base"], place)
        reason = self.verdict(place, base, index, size, store)
        if memory["post"]:
            self.set(memory["base"], base.plus(number(memory["post"])))
        if store:  # a register's value, or a number
            for k, value in enumerate(stored):
                self.store(place.plus(k * half), half if targets else size, value)
        elif not re.fullmatch(READS_ONLY, mnemonic):
            for k, target in enumerate(targets):
                self.set(target, self.load(place.plus(k * half), half))
        return True, reason

    # Registers

    def register_move(self, mnemonic, ops):
        if len(ops) == 2 and all(re.fullmatch(r"%?\w+", op) for op in ops) \
                and re.fullmatch(r"mov[a-z]*|mr\.?|mv|move|lgr", mnemonic):
            self.set(ops[0], self.of(ops[1]))
            return True, None
        return False, None

    def constant(self, mnemonic, ops):
        text = f"{mnemonic} {', '.join(ops[::-1] if self.frame.att else ops)}"
        if m := re.fullmatch(self.frame.constants, text):
            self.set(m["dest"], Value(CONST, 0, number(m["value"])))
            return True, None
        return False, None

    def arithmetic(self, mnemonic, ops):
        """A number (or a register that holds one) added to a register:
        address arithmetic, which leaves STACK, POINTER or CONST as it was;
        on DATA, a computed element."""
        sign = -1 if re.fullmatch(self.frame.subtracts, mnemonic) else 1
        if sign == 1 and not re.fullmatch(self.frame.adds, mnemonic) or not 2 <= len(ops) <= 3:
            return False, None
        dest, amount = ops[0], ops[-1]
        if m := re.fullmatch(self.frame.memory, amount):  # lea N(R), la N(R)
            if m.groupdict().get("index") or len(ops) != 2:
                return False, None
            value = self.of(m["base"]).plus(number(m["disp"] or "0"))
        else:
            source, added = self.of(ops[-2] if len(ops) == 3 else dest), self.of(amount)
            if source.kind == CONST and added.kind != CONST:
                source, added = added, source
            value = source.plus(sign * added.offset if added.kind == CONST and added.offset is not None
                                else None)
            if added.kind != CONST:
                value = Value(DATA)
        self.set(dest, value)
        return True, "arithmetic on data" if value.kind == DATA else None

    def stack_move(self, mnemonic, ops):
        """What pushes and pops, store and load multiples, and x86's leave
        do to the stack pointer and the slots."""
        sp, word = self.frame.stack, self.frame.word
        if self.frame.att and re.fullmatch(r"push[lq]?", mnemonic):
            self.set(sp, self.of(sp).plus(-word))
            self.store(self.of(sp), word, self.of(ops[0]) if re.fullmatch(r"%\w+", ops[0]) else Value(DATA))
            return True, None
        if self.frame.att and re.fullmatch(r"pop[lq]?", mnemonic):
            value = self.load(self.of(sp), word)
            self.set(sp, self.of(sp).plus(word))
            self.set(ops[0], value)
            return True, None
        if self.frame.att and re.fullmatch(r"leave[lq]?", mnemonic):
            self.set(sp, self.of("%rbp"))
            return self.stack_move("pop", ["%rbp"])
        if self.key == "arm" and re.fullmatch(r"(push|pop)(\.w)?", mnemonic):
            registers = [r.strip() for r in ", ".join(ops).strip("{}").split(",")]
            push = mnemonic.startswith("push")
            if push:
                self.set(sp, self.of(sp).plus(-4 * len(registers)))
            for k, register in enumerate(registers):
                at = self.of(sp).plus(4 * k)
                if push:
                    self.store(at, 4, self.of(register))
                else:
                    self.set(register, self.load(at, 4))
            if not push:
                self.set(sp, self.of(sp).plus(4 * len(registers)))
            return True, None
        if mnemonic in ("stmg", "lmg") and len(ops) == 3 and (m := re.fullmatch(self.frame.memory, ops[2])):
            first, last = (int(r.lstrip("%r")) for r in ops[:2])
            base = self.of(m["base"])
            place = base.plus(number(m["disp"]))
            reason = self.verdict(place, base, None, 8 * (last - first + 1), mnemonic == "stmg")
            for k, r in enumerate(range(first, last + 1)):
                if mnemonic == "stmg":
                    self.store(place.plus(8 * k), 8, self.of(f"%r{r}"))
                else:
                    self.set(f"%r{r}", self.load(place.plus(8 * k), 8))
            return True, reason
        return False, None
