#!/usr/bin/env bash
# Rebuilds the seed corpora from files the program itself writes:
#   fuzz/make_seeds.sh BUILD_DIR FUZZ_BUILD_DIR/fuzz/make_template_seeds
# (BUILD_DIR holds an ordinary build's korv).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
korv="$(cd "$1" && pwd)/korv"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/user"
cat > "$work/script" <<'REC'
P = Create(P,[mark 0],[voc [1,10]],[tran [0,1,1],[1,0,0],[1,2,0]],[forcible 1])  (2,3)

E = Create(E,[mark 0,1],[tran [0,1,1],[1,0,1],[1,2,0]],[forcible 1])  (2,3)

S = Supcon(P,E)

D = Condat(P,S)

Y = Sync(P,E)

M = Meet(P,E)

T = Trim(Y)

R = Recode(T)

N = Minstate(R)

J = Project(P,Null[2])

A = ACreate(A,[mark 0],[time bounds [1,0,2],[2,1,1000]],[forcible 1],[tran [0,1,1],[1,2,0]])  (2,2)

B = ACreate(B,[time bounds [3,0,1]],[tran [0,3,0]])  (1,1)

C = Comp(A,B)

G = Timed_Graph(A)

K = ATrim(C)

REC
# One record a run: a record whose counts or verdict are left out, or differ,
# still files its result.
awk 'BEGIN{RS=""} {print $0}' "$work/script" | while IFS= read -r rec; do
  ( cd "$work" && KORV_INI="$work/korv.ini" "$korv" run -C user -e "$rec" 2>/dev/null ) || true
done
for t in loaders template record batch; do mkdir -p "$here/corpus/$t"; done
cp "$work"/user/*.TDS "$work"/user/*.ADS "$work"/user/*.DAT "$here/corpus/loaders/"
cp "$work/user/MAKEIT.TXT" "$here/corpus/record/MAKEIT.TXT"
cp "$work/user/MAKEIT.TXT" "$here/corpus/batch/MAKEIT.TXT"
# One record a seed, so that the runner gets to each procedure at once.
awk 'BEGIN{RS=""; n=0} {n++; f=sprintf("%s/corpus/batch/rec%02d.txt", dir, n); print $0 > f; close(f)}' \
    dir="$here" "$work/user/MAKEIT.TXT"
printf 'X = Trim(P)\n\nX = Trim(D)\n\n#C = Trim(P)\n\nX = Supcon(P,P)  (9,9)\n' > "$here/corpus/batch/faults.txt"
cp "$here/corpus/batch/faults.txt" "$here/corpus/record/faults.txt"
"$2" "$here/corpus/template" "$work/user/P" "$work/user/A"
