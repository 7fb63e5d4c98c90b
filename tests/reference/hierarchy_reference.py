#!/usr/bin/env python3
"""Independent reference for Supnorm, Convert, Vocalize, Outconsis, Hiconsis
and Higen, checked against the built program on random small DES.

Inputs are written with the program's own Create records; each procedure runs
through `korv run -C DIR -e RECORD`; the result file is read back and compared
with what this script computes: exact structure where the procedure fixes the
numbering (Vocalize, Convert without a clash), otherwise the canonical minimal
automaton (state and transition counts, and equivalence of behaviour: marker
bits, vocal outputs and enabled events along every string).

Usage: hierarchy_reference.py KORV_BINARY [CASES] [SEED]
Exit 0 when every case agrees, 1 on a discrepancy (the case is printed).
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile


# ---------------------------------------------------------------- DES model
class Des:
    def __init__(self, n):
        self.n = n
        self.marked = set()
        self.vocal = {}
        self.trans = [[] for _ in range(n)]  # sorted (event, target)
        self.forcible = []

    def copy(self):
        d = Des(self.n)
        d.marked = set(self.marked)
        d.vocal = dict(self.vocal)
        d.trans = [list(t) for t in self.trans]
        d.forcible = list(self.forcible)
        return d

    def ntrans(self):
        return sum(len(t) for t in self.trans)

    def key(self):
        return (self.n, sorted(self.marked),
                sorted((k, v) for k, v in self.vocal.items() if v),
                [sorted(t) for t in self.trans], list(self.forcible))

    def deterministic(self):
        for t in self.trans:
            evs = [e for e, _ in t]
            if len(evs) != len(set(evs)):
                return False
        return True

    def __repr__(self):
        return "Des(n=%d, marked=%s, vocal=%s, trans=%s, forcible=%s)" % (
            self.n, sorted(self.marked), self.vocal, self.trans, self.forcible)


def create_record(name, d):
    parts = ["%s = Create(%s" % (name, name)]
    if d.marked:
        parts.append(",[mark " + ",".join(str(s) for s in sorted(d.marked)) + "]")
    voc = [(s, v) for s, v in sorted(d.vocal.items()) if v > 0]
    if voc:
        parts.append(",[voc " + ",".join("[%d,%d]" % p for p in voc) + "]")
    tr = [(s, e, t) for s in range(d.n) for e, t in sorted(d.trans[s])]
    if tr:
        parts.append(",[tran " + ",".join("[%d,%d,%d]" % x for x in tr) + "]")
    if d.forcible:
        parts.append(",[forcible " + ",".join(str(e) for e in d.forcible) + "]")
    parts.append(")  (%d,%d)" % (d.n, len(tr)))
    return "".join(parts)


def read_tds(path):
    data = open(path, "rb").read()
    pos = data.index(b"\x1a") + 1 + 7 + 4

    def i32():
        nonlocal pos
        v = struct.unpack_from("<i", data, pos)[0]
        pos += 4
        return v

    def u16():
        nonlocal pos
        v = struct.unpack_from("<H", data, pos)[0]
        pos += 2
        return v

    assert i32() == 0
    i32()
    n = i32()
    i32()
    d = Des(n)
    while True:
        s = i32()
        if s == -1:
            break
        d.marked.add(s)
    while True:
        s = i32()
        if s == -1:
            break
        c = u16()
        for _ in range(c):
            w = struct.unpack_from("<I", data, pos)[0]
            pos += 4
            tgt = w & 0x3FFFFF
            if tgt & 0x200000:
                tgt -= 0x400000
            d.trans[s].append((w >> 22, tgt))
    while True:
        s = i32()
        if s == -1:
            break
        d.vocal[s] = i32()
    while pos + 8 <= len(data):
        btype = i32()
        i32()
        if btype == 1:
            c = i32()
            d.forcible = [u16() for _ in range(c)]
            i32()
        else:
            break
    return d


# ------------------------------------------------------- automata helpers
def reach(d):
    seen = [False] * d.n
    if d.n == 0:
        return d.copy()
    seen[0] = True
    stack = [0]
    while stack:
        s = stack.pop()
        for _, t in d.trans[s]:
            if not seen[t]:
                seen[t] = True
                stack.append(t)
    return restrict(d, seen)


def restrict(d, keep):
    new = {}
    for s in range(d.n):
        if keep[s]:
            new[s] = len(new)
    r = Des(len(new))
    r.forcible = list(d.forcible)
    for s, ns in new.items():
        if s in d.marked:
            r.marked.add(ns)
        if d.vocal.get(s):
            r.vocal[ns] = d.vocal[s]
        r.trans[ns] = sorted(set((e, new[t]) for e, t in d.trans[s] if t in new))
    return r


def trim(d):
    r = reach(d)
    co = [False] * r.n
    for s in r.marked:
        co[s] = True
    changed = True
    while changed:
        changed = False
        for s in range(r.n):
            if not co[s] and any(co[t] for _, t in r.trans[s]):
                co[s] = True
                changed = True
    if r.n == 0 or not co[0]:
        e = Des(0)
        e.forcible = list(d.forcible)
        return e
    return reach(restrict(r, co))


def min_counts(d):
    """States and transitions of the minimal partial DFA with outputs of a
    reachable deterministic DES."""
    if d.n == 0:
        return (0, 0)
    cls = [(s in d.marked, d.vocal.get(s, 0), tuple(e for e, _ in d.trans[s]))
           for s in range(d.n)]
    ids = {}
    part = [ids.setdefault(c, len(ids)) for c in cls]
    while True:
        sig = [(part[s], tuple((e, part[t]) for e, t in d.trans[s])) for s in range(d.n)]
        ids = {}
        newp = [ids.setdefault(c, len(ids)) for c in sig]
        if len(ids) == len(set(part)):
            break
        part = newp
    k = len(set(part))
    tr = set()
    for s in range(d.n):
        for e, t in d.trans[s]:
            tr.add((part[s], e, part[t]))
    return (k, len(tr))


def quotient(d, order):
    """The minimal DES of a reachable deterministic d, its classes numbered
    by `order`: "bfs" (breadth first from state 0, events ascending) or
    "member" (by the smallest member)."""
    if d.n == 0:
        return Des(0)
    cls = [(s in d.marked, d.vocal.get(s, 0), tuple(e for e, _ in d.trans[s]))
           for s in range(d.n)]
    ids = {}
    part = [ids.setdefault(c, len(ids)) for c in cls]
    while True:
        sig = [(part[s], tuple((e, part[t]) for e, t in d.trans[s])) for s in range(d.n)]
        ids = {}
        newp = [ids.setdefault(c, len(ids)) for c in sig]
        if len(ids) == len(set(part)):
            break
        part = newp
    rep = {}
    for s in range(d.n):
        rep.setdefault(part[s], s)
    num = {}
    if order == "member":
        for s in range(d.n):
            num.setdefault(part[s], len(num))
    else:
        num[part[0]] = 0
        queue = [0]
        i = 0
        while i < len(queue):
            s = queue[i]
            i += 1
            for e, t in d.trans[s]:
                if part[t] not in num:
                    num[part[t]] = len(num)
                    queue.append(t)
    r = Des(len(num))
    r.forcible = list(d.forcible)
    for c, s in rep.items():
        k = num[c]
        if s in d.marked:
            r.marked.add(k)
        if d.vocal.get(s, 0):
            r.vocal[k] = d.vocal[s]
        r.trans[k] = sorted((e, num[part[t]]) for e, t in d.trans[s])
    return r


def equivalent(a, b, with_vocal=True):
    """Same marker bits, vocal outputs and enabled events along every string
    (both deterministic)."""
    if a.n == 0 or b.n == 0:
        return a.n == b.n
    seen = {(0, 0)}
    stack = [(0, 0)]
    while stack:
        p, q = stack.pop()
        if (p in a.marked) != (q in b.marked):
            return False
        if with_vocal and a.vocal.get(p, 0) != b.vocal.get(q, 0):
            return False
        ta, tb = dict(a.trans[p]), dict(b.trans[q])
        if set(ta) != set(tb):
            return False
        for e in ta:
            pr = (ta[e], tb[e])
            if pr not in seen:
                seen.add(pr)
                stack.append(pr)
    return True


def events(d):
    return sorted(set(e for t in d.trans for e, _ in t))


def meet(a, b):
    """Reachable product, deterministic inputs."""
    if a.n == 0 or b.n == 0:
        return Des(0)
    idx = {(0, 0): 0}
    order = [(0, 0)]
    trans = []
    i = 0
    while i < len(order):
        p, q = order[i]
        tb = dict(b.trans[q])
        row = []
        for e, t in a.trans[p]:
            if e in tb:
                pr = (t, tb[e])
                if pr not in idx:
                    idx[pr] = len(order)
                    order.append(pr)
                row.append((e, idx[pr]))
        trans.append(sorted(row))
        i += 1
    r = Des(len(order))
    r.trans = trans
    for k, (p, q) in enumerate(order):
        if p in a.marked and q in b.marked:
            r.marked.add(k)
    return r


def subset(d, erased):
    """Deterministic automaton of d with the events in `erased` taken as
    silent (d may be nondeterministic); marker when any member marked."""
    def closure(ss):
        st = list(ss)
        res = set(ss)
        while st:
            s = st.pop()
            for e, t in d.trans[s]:
                if e in erased and t not in res:
                    res.add(t)
                    st.append(t)
        return frozenset(res)
    if d.n == 0:
        return Des(0)
    start = closure([0])
    idx = {start: 0}
    order = [start]
    rows = []
    i = 0
    while i < len(order):
        cur = order[i]
        m = {}
        for s in cur:
            for e, t in d.trans[s]:
                if e not in erased:
                    m.setdefault(e, set()).add(t)
        row = []
        for e in sorted(m):
            nxt = closure(m[e])
            if nxt not in idx:
                idx[nxt] = len(order)
                order.append(nxt)
            row.append((e, idx[nxt]))
        rows.append(row)
        i += 1
    r = Des(len(order))
    r.trans = rows
    for k, ss in enumerate(order):
        if any(s in d.marked for s in ss):
            r.marked.add(k)
    return r


# --------------------------------------------------------------- Supnorm
def ref_supnorm(E, G, null):
    """Supremal sublanguage of Lm(E) & Lm(G) normal w.r.t. Lm(G) and the
    projection erasing `null`: K - P^-1 P (Lm(G) - K), trimmed."""
    K = meet(E, G)
    null = set(null)
    # B = Lm(G) - Lm(K): G run alongside K (K may block: None = outside K).
    idx = {(0, 0): 0}
    order = [(0, 0)]
    rows = []
    i = 0
    while i < len(order):
        g, k = order[i]
        tk = dict(K.trans[k]) if k is not None else {}
        row = []
        for e, t in G.trans[g]:
            pr = (t, tk.get(e))
            if pr not in idx:
                idx[pr] = len(order)
                order.append(pr)
            row.append((e, idx[pr]))
        rows.append(row)
        i += 1
    B = Des(len(order))
    B.trans = rows
    for n_, (g, k) in enumerate(order):
        if g in G.marked and not (k is not None and k in K.marked):
            B.marked.add(n_)
    PB = subset(B, null)
    # R = K with P(s) not in P(B).
    idx = {(0, 0): 0}
    order = [(0, 0)]
    rows = []
    i = 0
    while i < len(order):
        k, pb = order[i]
        tpb = dict(PB.trans[pb]) if pb is not None else {}
        row = []
        for e, t in K.trans[k]:
            npb = pb if e in null else tpb.get(e)
            pr = (t, npb)
            if pr not in idx:
                idx[pr] = len(order)
                order.append(pr)
            row.append((e, idx[pr]))
        rows.append(row)
        i += 1
    R = Des(len(order))
    R.trans = rows
    for n_, (k, pb) in enumerate(order):
        if k in K.marked and not (pb is not None and pb in PB.marked):
            R.marked.add(n_)
    R = trim(R)
    occ = set(events(R))
    R.forcible = [f for f in E.forcible if f in occ]
    return R


# --------------------------------------------------------------- Convert
def ref_convert(d, pairs):
    mp = {}
    for old, new in sorted(pairs):
        mp.setdefault(old, new)
    r = Des(d.n)
    r.marked = set(d.marked)
    r.vocal = dict(d.vocal)
    r.trans = [sorted(set((mp.get(e, e), t) for e, t in d.trans[s])) for s in range(d.n)]
    clash = not r.deterministic()
    if clash:
        r = subset(r, set())
    occ = set(events(r))
    r.forcible = [f for f in d.forcible if f in occ]
    return r, clash


# -------------------------------------------------------------- Vocalize
def ref_vocalize(d, entries):
    """entries: user quadruples (source, event, output) already resolved to
    (source, event, target, output); a later one for the same transition
    replaces an earlier one."""
    last = {}
    for s, e, t, c in entries:
        last[(s, e, t)] = c
    vl = sorted((s, e, t, c) for (s, e, t), c in last.items())
    n = d.n
    pairs = sorted(set((t, c) for _, _, t, c in vl))
    w = d.copy()
    w.n = n + len(pairs)
    w.trans += [[] for _ in pairs]
    nxt = n
    for v in range(n):
        coll = [x for x in sorted(vl) if x[2] == v]
        outs = sorted(set(x[3] for x in coll))
        copies = {}
        for c in outs:
            N = nxt
            nxt += 1
            copies[c] = N
            if v in w.marked:
                w.marked.add(N)
            w.vocal[N] = c
            for e, t in list(w.trans[v]):
                w.trans[N].append((e, t))
                hit = [x for x in sorted(vl) if x[0] == v and x[1] == e and x[2] == t]
                if hit:
                    ent = (N, e, t, hit[0][3])
                    if ent not in vl:
                        vl.append(ent)
                    if t == v:
                        coll.append(ent)
        for c in outs:
            for (s, e, t, cc) in coll:
                if cc != c:
                    continue
                if (e, v) in w.trans[s]:
                    w.trans[s].remove((e, v))
                if (e, copies[c]) not in w.trans[s]:
                    w.trans[s].append((e, copies[c]))
    w.trans = [sorted(set(t)) for t in w.trans]
    return reach(w), sorted(set(vl))


# ------------------------------------------------------------- Outconsis
def encode(v, dgt):
    return 10 * v + dgt if v <= 99 else (v // 10) * 10 + dgt


def ref_outconsis(d):
    """The Moore machine that labels each vocal state reached by s with the
    digit 'some controllable event since the last vocal state (or start)'."""
    idx = {(0, 0): 0}
    order = [(0, 0)]
    rows = []
    i = 0
    while i < len(order):
        q, dg = order[i]
        row = []
        for e, t in d.trans[q]:
            if e % 2 == 1:
                nd = 1
            elif d.vocal.get(q, 0):
                nd = 0
            else:
                nd = dg
            pr = (t, nd)
            if pr not in idx:
                idx[pr] = len(order)
                order.append(pr)
            row.append((e, idx[pr]))
        rows.append(sorted(row))
        i += 1
    r = Des(len(order))
    r.trans = rows
    for k, (q, dg) in enumerate(order):
        if q in d.marked:
            r.marked.add(k)
        if d.vocal.get(q, 0):
            r.vocal[k] = encode(d.vocal[q], dg)
    r.forcible = list(d.forcible)
    return r


def forcible_ok(got, exp):
    """The reach at the end prunes the forcible list only when it removes a
    state, so any list between the occurring events and the input's passes."""
    occ = set(events(got))
    return set(got.forcible) <= set(exp.forcible) and \
        all(f in got.forcible for f in exp.forcible if f in occ) and \
        got.forcible == sorted(got.forcible)


def outconsis_literal(d, cap=1000):
    """The consistency pass step by step, for its numbering: state 0's copy,
    status rounds (each the least fixpoint over incoming values, seeded by
    state 0 alone), splits into a digit-0 and a digit-1 copy; then reach and
    minimization (classes by smallest member)."""
    d = d.copy()
    for s in list(d.vocal):
        if d.vocal[s]:
            d.vocal[s] = encode(d.vocal[s], 0)
    voc = lambda s: d.vocal.get(s, 0) != 0
    incoming0 = [(s, e) for s in range(d.n) for e, t in d.trans[s] if t == 0]
    if incoming0:
        c = d.n
        d.n += 1
        d.trans.append(list(d.trans[0]))
        if 0 in d.marked:
            d.marked.add(c)
        for s, e in incoming0 + [(c, e) for e, t in d.trans[0] if t == 0]:
            d.trans[s].remove((e, 0))
            d.trans[s].append((e, c))
        d.trans = [sorted(set(t)) for t in d.trans]
    status = [0] * d.n
    partner = [-1] * d.n
    role = [-1] * d.n  # 0: the digit-0 copy of a split pair, 1: the digit-1 copy

    def sets():
        S = [set() for _ in range(d.n)]
        S[0] = {0}
        changed = True
        while changed:
            changed = False
            for s in range(d.n):
                if not S[s]:
                    continue  # not reached: passes nothing on
                for e, t in d.trans[s]:
                    v = {1} if e % 2 else ({0} if voc(s) else S[s])
                    if not v <= S[t]:
                        S[t] |= v
                        changed = True
        return S

    def code(st):
        return {(): 0, (0,): 0, (1,): 1, (0, 1): 2}[tuple(sorted(st))]

    def value(s, e):
        if e % 2:
            return 1
        if voc(s):
            return 0
        return status[s]

    def set_status(x, st):
        status[x] = st
        if voc(x) and st != 2:
            d.vocal[x] = encode(d.vocal[x], st)

    def incoming(x):
        return [(s, e) for s in range(d.n) for e, t in d.trans[s] if t == x]

    def move(s, e, x, y):
        d.trans[s].remove((e, x))
        if (e, y) not in d.trans[s]:
            d.trans[s].append((e, y))
        d.trans[s].sort()

    for _ in range(cap):
        S = sets()
        changed = False
        for x in range(d.n):
            st = code(S[x])
            if st != status[x]:
                set_status(x, st)
                changed = True
        if not changed:
            break
        n0 = d.n
        for i in range(n0):
            if status[i] != 2:
                continue
            if partner[i] < 0:
                N = d.n
                d.n += 1
                d.trans.append([])
                status.append(1)
                partner.append(i)
                role.append(1)
                partner[i] = N
                role[i] = 0
                status[i] = 0
                if i in d.marked:
                    d.marked.add(N)
                if voc(i):
                    d.vocal[i] = encode(d.vocal[i], 0)
                    d.vocal[N] = d.vocal[i] + 1
                inc = incoming(i)
                out = list(d.trans[i])
                for s, e in inc:
                    if value(s, e) == 1:
                        move(s, e, i, N)
                for e, t in out:
                    if t == i:
                        t = N if (e % 2 or not voc(N)) else i
                    if (e, t) not in d.trans[N]:
                        d.trans[N].append((e, t))
                d.trans[N].sort()
            else:
                want = 1 - role[i]  # the values that belong to the partner
                for s, e in incoming(i):
                    if value(s, e) == want:
                        move(s, e, i, partner[i])
    else:
        return None
    return quotient(reach(d), "member")


# -------------------------------------------------------------- Hiconsis
def hiconsis_assign(d):
    """Steps after the first consistency pass: fresh outputs for targets of
    controllable reaching transitions. Returns (des, overflow)."""
    d = d.copy()
    voc = lambda s: d.vocal.get(s, 0) != 0

    def reaching(e, t):
        if e % 2 == 0:
            return False
        if voc(t):
            return True
        seen = {t}
        st = [t]
        while st:
            s = st.pop()
            for ee, tt in d.trans[s]:
                if ee % 2 == 0:
                    if voc(tt):
                        return True
                    if tt not in seen:
                        seen.add(tt)
                        st.append(tt)
        return False

    def after(t):
        if voc(t):
            return {t}
        res = set()
        seen = {t}
        st = [t]
        while st:
            s = st.pop()
            for _, tt in d.trans[s]:
                if voc(tt):
                    res.add(tt)
                elif tt not in seen:
                    seen.add(tt)
                    st.append(tt)
        return res

    def accepted(i):
        acc = set()
        visited = {i}

        def walk(s, chain):
            for e, t in d.trans[s]:
                ch = chain + [(e, t)]
                if voc(t):
                    if t not in acc:
                        ok = True
                        for (ee, tt) in reversed(ch):
                            if reaching(ee, tt) and after(tt) != {t}:
                                ok = False
                                break
                        if ok:
                            acc.add(t)
                elif t not in visited:
                    visited.add(t)
                    walk(t, ch)
        walk(i, [])
        return acc

    used = set()
    for s in range(d.n):
        v = d.vocal.get(s, 0)
        if s == 0 and v == 0:
            used.add(0)
        elif 1 <= v <= 99:
            used.add(v)
        elif v >= 100:
            used.add(v // 10)
    counter = 10
    while True:
        assigned = False
        n0 = d.n
        for i in range(n0):
            for e, t in list(d.trans[i]):
                if not reaching(e, t):
                    continue
                A = accepted(i)
                B = after(t)
                if not A or any(b not in A for b in B):
                    m = counter
                    while m in used:
                        m += 1
                    counter = m
                    if m >= 100:
                        return d, True
                    d.vocal[t] = m
                    used.add(m)
                    assigned = True
        if not assigned:
            return d, False


# ----------------------------------------------------------------- Higen
def ref_higen(d):
    h = Des(d.n)
    for s in range(d.n):
        h.trans[s] = sorted(set((d.vocal.get(t, 0), t) for _, t in d.trans[s]))
    for s in range(d.n):
        if s == 0:
            if 0 in d.marked:
                h.marked.add(0)
        elif s in d.marked:
            h.marked.add(s)
        elif d.vocal.get(s, 0):
            seen = {0, s}
            st = [s]
            found = False
            while st and not found:
                x = st.pop()
                for _, t in d.trans[x]:
                    if t in seen or d.vocal.get(t, 0):
                        continue
                    if t in d.marked:
                        found = True
                        break
                    seen.add(t)
                    st.append(t)
            if found:
                h.marked.add(s)
    # Without an erased or a repaired transition the projection leaves the
    # numbering to reach and minimization alone.
    projected = not h.deterministic() or any(e == 0 for t in h.trans for e, _ in t)
    if projected:
        return subset(h, {0}), True
    return reach(h), False


# --------------------------------------------------------------- running
class Runner:
    def __init__(self, korv):
        self.korv = korv
        self.root = tempfile.mkdtemp(prefix="korvref")
        self.dir = os.path.join(self.root, "user")
        os.mkdir(self.dir)
        # Settings of our own: clocking off, so records carry no time line.
        ini = os.path.join(self.root, "korv.ini")
        with open(ini, "w") as f:
            f.write(self.dir + "/\nCLOCK 0\n")
        self.env = dict(os.environ, KORV_INI=ini)

    def fresh(self):
        shutil.rmtree(self.dir)
        os.mkdir(self.dir)

    def run(self, record):
        p = subprocess.run([self.korv, "run", "-C", self.dir, "-e", record],
                           capture_output=True, text=True, env=self.env)
        return p.returncode, p.stdout + p.stderr

    def put(self, name, d):
        rc, out = self.run(create_record(name, d))
        if rc != 0:
            raise RuntimeError("Create failed: %s\n%s" % (create_record(name, d), out))

    def get(self, name):
        return read_tds(os.path.join(self.dir, name + ".TDS"))

    def history(self):
        try:
            return open(os.path.join(self.dir, "MAKEIT.TXT")).read()
        except OSError:
            return ""


SCALE = 1


def rand_des(rng, nmax, evs, pmark=0.4, vocal=False, det=True, pvoc=0.4,
             silent0=True):
    n = rng.randint(1, nmax * SCALE)
    d = Des(n)
    for s in range(n):
        if rng.random() < pmark:
            d.marked.add(s)
        if vocal and rng.random() < pvoc and not (s == 0 and silent0):
            d.vocal[s] = rng.randint(10, 99)
        k = rng.randint(0, 3 + SCALE)
        used = set()
        for _ in range(k):
            e = rng.choice(evs)
            if det and e in used:
                continue
            used.add(e)
            d.trans[s].append((e, rng.randrange(n)))
        d.trans[s] = sorted(set(d.trans[s]))
    return d


FAILS = []


def fail(what, **info):
    FAILS.append(what)
    print("DISCREPANCY:", what)
    for k, v in info.items():
        print("   %s: %s" % (k, v))


def check_supnorm(R, rng):
    evs = [1, 2, 3, 4, 5]
    E = rand_des(rng, 4, evs)
    G = rand_des(rng, 5, evs)
    if rng.random() < 0.5:
        E.forcible = sorted(rng.sample(evs, rng.randint(0, 2)))
    null = sorted(set(rng.sample(evs + [7], rng.randint(0, 3))))
    R.fresh()
    R.put("E", E)
    R.put("G", G)
    rec = "S = Supnorm(E,G,[%s])" % ",".join(map(str, null))
    rc, out = R.run(rec)
    exp = ref_supnorm(E, G, null)
    if rc != 0:
        fail("supnorm run failed", rec=rec, out=out, E=E, G=G)
        return
    got = R.get("S")
    # Breadth-first products, trimmed in order and minimized: the numbering
    # is the breadth-first one of the minimal automaton.
    if got.key() != quotient(exp, "bfs").key():
        fail("supnorm result", E=create_record("E", E), G=create_record("G", G),
             null=null, got=got, expected=exp, expcounts=min_counts(exp))


def check_convert(R, rng):
    evs = [0, 1, 2, 3, 4, 5, 6]
    d = rand_des(rng, 5, evs, vocal=rng.random() < 0.3, silent0=False,
                 det=rng.random() < 0.8)
    if rng.random() < 0.5:
        d.forcible = sorted(rng.sample(evs, rng.randint(1, 3)))
    pairs = sorted(set((rng.choice(evs), rng.choice([0, 1, 2, 3, 7, 8]))
                       for _ in range(rng.randint(0, 3))))
    R.fresh()
    R.put("A", d)
    rec = "B = Convert(A,[%s])" % ",".join("[%d,%d]" % p for p in pairs)
    rc, out = R.run(rec)
    if rc != 0:
        fail("convert run failed", rec=rec, out=out, d=create_record("A", d))
        return
    exp, clash = ref_convert(d, pairs)
    got = R.get("B")
    if clash:
        ok = got.key() == quotient(exp, "bfs").key()
    else:
        ok = got.key() == exp.key()
    if not ok:
        fail("convert result", rec=rec, d=create_record("A", d), clash=clash,
             got=got, expected=exp, expcounts=min_counts(exp))


def check_vocalize(R, rng):
    evs = [1, 2, 3, 4]
    d = rand_des(rng, 5, evs, vocal=rng.random() < 0.3, silent0=False)
    d.forcible = [1] if rng.random() < 0.3 else []
    alltr = [(s, e, t) for s in range(d.n) for e, t in d.trans[s]]
    if not alltr:
        return
    ents = []
    for _ in range(rng.randint(0, 4)):
        s, e, t = rng.choice(alltr)
        ents.append((s, e, t, rng.choice([10, 20, 30, 55, rng.randint(10, 99)])))
    R.fresh()
    R.put("A", d)
    rec = "B = Vocalize(A,[%s])" % ",".join("[%d,%d,%d,%d]" % (s, e, t, c)
                                           for s, e, t, c in ents)
    # The batch form names (source,event) by its target as well.
    rc, out = R.run(rec)
    if rc != 0:
        fail("vocalize run failed", rec=rec, out=out, d=create_record("A", d))
        return
    exp, vl = ref_vocalize(d, ents)
    got = R.get("B")
    hist = R.history().split("\n\n")
    vrec = [h for h in hist if h.strip().startswith("B = Vocalize")]
    listed = "B = Vocalize(A,[%s])  (%d,%d)" % (
        ",".join("[%d,%d,%d]" % x[:3] for x in vl), exp.n, exp.ntrans())
    flat = vrec[0].strip("\n").replace("\n    ", "") if vrec else ""
    if got.key() != exp.key() or flat != listed:
        fail("vocalize result", rec=rec, d=create_record("A", d), got=got,
             expected=exp, record=flat, exprecord=listed)


def voc_input(rng):
    evs = [1, 2, 3, 4]
    d = rand_des(rng, 5, evs, vocal=True)
    if rng.random() < 0.3:
        d.forcible = [rng.choice(evs)]
    return d


def check_outconsis(R, rng):
    d = voc_input(rng)
    R.fresh()
    R.put("A", d)
    rc, out = R.run("B = Outconsis(A)")
    if rc != 0:
        fail("outconsis run failed", d=create_record("A", d), out=out)
        return
    exp = ref_outconsis(d)
    got = R.get("B")
    if (got.n, got.ntrans()) != min_counts(exp) or not equivalent(got, exp) \
            or not forcible_ok(got, exp):
        fail("outconsis result", d=create_record("A", d), got=got, expected=exp,
             expcounts=min_counts(exp))
        return
    lit = outconsis_literal(d)
    if lit is None or (lit.n, lit.vocal, lit.marked, lit.trans) != \
            (got.n, got.vocal, got.marked, got.trans):
        fail("outconsis numbering", d=create_record("A", d), got=got, literal=lit)
    # Hiconsis: its own assignment run on the program's consistent DES.
    rc, out = R.run("H = Hiconsis(A)")
    mid, overflow = hiconsis_assign(got)
    if overflow:
        if rc == 0:
            fail("hiconsis should overflow", d=create_record("A", d))
        return
    if rc != 0:
        fail("hiconsis run failed", d=create_record("A", d), out=out)
        return
    exp = ref_outconsis(mid)
    goth = R.get("H")
    lit = outconsis_literal(mid)
    if lit is None or (lit.n, lit.vocal, lit.marked, lit.trans) != \
            (goth.n, goth.vocal, goth.marked, goth.trans):
        fail("hiconsis numbering", d=create_record("A", d), got=goth, literal=lit)
    if (goth.n, goth.ntrans()) != min_counts(exp) or not equivalent(goth, exp) \
            or not forcible_ok(goth, exp):
        fail("hiconsis result", d=create_record("A", d), occ=got, got=goth,
             expected=exp, expcounts=min_counts(exp))


def check_higen(R, rng):
    d = voc_input(rng)
    R.fresh()
    R.put("A", d)
    if rng.random() < 0.5:
        # Usually the input is already output-control-consistent.
        rc, out = R.run("C = Outconsis(A)")
        d = R.get("C")
        rc, out = R.run("B = Higen(C)")
    else:
        rc, out = R.run("B = Higen(A)")
    if rc != 0:
        fail("higen run failed", d=create_record("A", d), out=out)
        return
    exp, projected = ref_higen(d)
    got = R.get("B")
    if got.key() != quotient(exp, "bfs" if projected else "member").key():
        fail("higen result", d=create_record("A", d), got=got, expected=exp,
             expcounts=min_counts(exp))


def main():
    korv = sys.argv[1]
    cases = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 12
    global SCALE
    SCALE = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    rng = random.Random(seed)
    R = Runner(korv)
    try:
        for _ in range(cases):
            check_supnorm(R, rng)
            check_convert(R, rng)
            check_vocalize(R, rng)
            check_outconsis(R, rng)
            check_higen(R, rng)
    finally:
        shutil.rmtree(R.root, ignore_errors=True)
    print("%d cases per procedure, %d discrepancies" % (cases, len(FAILS)))
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())
