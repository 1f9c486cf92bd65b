#!/usr/bin/env bash
# Static checks of the tracked sources: clang-format on all C++, shellcheck on
# every shell script, ESLint on the Cockpit page (cockpit/eslint.config.mjs)
# and, with --tidy, clang-tidy (.clang-tidy) on every translation unit.
#   scripts/lint.sh [--tidy] [BUILD_DIR [UNIT...]]
# BUILD_DIR holds compile_commands.json (default: build). Naming UNITs checks
# only those translation units with clang-tidy (no format or shell checks).
# Reports every finding, then fails if there was any. CI runs all three. A
# clean clang-tidy result is cached per translation unit (below), so only
# what changed is checked again; with a cold cache the run costs about half an
# hour of CPU on this project's machine kind.
set -euo pipefail
cd "$(dirname "$0")/.."
tidy=0
if [ "${1:-}" = "--tidy" ]; then tidy=1; shift; fi
build=${1:-build}
[ $# -eq 0 ] || shift
only_units=("$@")
jobs=$(nproc)
failed=()

if [ ${#only_units[@]} -eq 0 ]; then
echo "== clang-format"
mapfile -t cxx < <(git ls-files '*.cc' '*.h')
clang-format --dry-run --Werror "${cxx[@]}" || failed+=(clang-format)

echo "== shellcheck"
scripts=()
while IFS= read -r f; do
  if [[ $f == *.sh ]] || head -n1 "$f" | grep -Eq '^#!.*\b(ba|da)?sh\b'; then scripts+=("$f"); fi
done < <(git ls-files)
# -x: a sourced file (its path from the repository root) is checked with its user.
shellcheck -x "${scripts[@]}" || failed+=(shellcheck)

echo "== eslint"
if bash scripts/cockpit.sh deps; then
  (cd cockpit && npx --no-install eslint .) || failed+=(eslint)
else
  failed+=(eslint)
fi
fi

if [ "$tidy" = 1 ]; then
echo "== clang-tidy"
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
# Generated headers must exist for the sources that include them; their
# sources need not be compiled.
ninja -C "$build" gen/proto/kavroapi.pb.h gen/proto_grpc/kavroapi.grpc.pb.h build_info >/dev/null
if [ ${#only_units[@]} -gt 0 ]; then
  units=("${only_units[@]}")
else
  mapfile -t units < <(git ls-files '*.cc')
fi
python3 - "$build" "$jobs" "${units[@]}" <<'PY' || failed+=(clang-tidy)
# clang-tidy costs seconds per file (the gRPC headers), so like ccache a clean
# result is remembered under a hash of everything it depends on: the check
# set, the compile command, and the file with every header it included at its
# last build (ninja's dependency log). Findings are never cached. -Werror in
# the compile command is left out of the key and turned off for clang-tidy:
# compiler warnings are the GCC build's to fail on, so a result holds for a
# build with and without it.
import concurrent.futures, hashlib, json, os, pathlib, re, shlex, subprocess, sys

build, jobs = pathlib.Path(sys.argv[1]), int(sys.argv[2])
units = sys.argv[3:]
cache = pathlib.Path(os.environ.get("KAVRO_TIDY_CACHE",
                                    pathlib.Path.home() / ".cache/kavro-clang-tidy"))
cache.mkdir(parents=True, exist_ok=True)
commands = {pathlib.Path(e["file"]).resolve(): e
            for e in json.loads((build / "compile_commands.json").read_text())}

deps, current = {}, None
for line in subprocess.run(["ninja", "-C", str(build), "-t", "deps"], capture_output=True,
                           text=True).stdout.splitlines():
    if line and not line[0].isspace():
        current = line.split(":")[0] if "(VALID)" in line else None
        if current:
            deps[current] = []
    elif current and line.strip():
        deps[current].append((build / line.strip()).resolve())

common = hashlib.sha256()
common.update(subprocess.run(["clang-tidy", "--version"], capture_output=True).stdout)
common.update(pathlib.Path(".clang-tidy").read_bytes())
digests = {}


def digest(path):
    if path not in digests:
        try:
            digests[path] = hashlib.sha256(path.read_bytes()).digest()
        except OSError:
            digests[path] = b"missing"
    return digests[path]


# Paths inside the checkout are hashed relative to it, so that a result found
# in one clone (CI's clean one, say) is found again in another.
root = str(pathlib.Path.cwd().resolve())


def relative(text):
    return text.replace(root, "<root>")


# Diagnostics in headers only for the checkout's own folders. The pattern is
# anchored at the checkout, since .clang-tidy's unanchored one also matches the
# generated code in the build tree when the checkout itself lives under a
# folder named src, sim, tests or bench. It is part of every cache key.
own_folders = "/(src|sim|tests|bench)/"
header_filter = "^" + re.sub(r"([.\[\]()*+?{}|^$\\])", r"\\\1", root) + own_folders
common.update(b"header filter: <root>" + own_folders.encode())


def arguments(entry):
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


def output(entry):
    # Older CMake writes no "output" field: the object is the -o argument.
    if "output" in entry:
        return entry["output"]
    args = arguments(entry)
    return next((args[i + 1] for i, a in enumerate(args[:-1]) if a == "-o"), None)


def key(unit):
    entry = commands.get(pathlib.Path(unit).resolve())
    out = output(entry) if entry else None
    if out not in deps:
        return None
    h = common.copy()
    h.update(relative(repr([a for a in arguments(entry) if a != "-Werror"])).encode())
    # In checkout-relative order, which is the same in every clone.
    for d in sorted(deps[out], key=lambda p: relative(str(p))):
        h.update(relative(str(d)).encode() + digest(d))
    return h.hexdigest()


def tidy(unit):
    k = key(unit)
    if k and (cache / k).exists():
        return unit, 0, ""
    p = subprocess.run(["clang-tidy", "-p", str(build), "--quiet", "--warnings-as-errors=*",
                        "--header-filter=" + header_filter,
                        "--extra-arg=-Wno-error", unit], capture_output=True, text=True)
    noise = re.compile(r"^\d+ warnings? (and \d+ errors? )?generated\.$")
    text = "\n".join(l for l in (p.stdout + p.stderr).splitlines() if not noise.match(l))
    if p.returncode == 0 and k:
        (cache / k).touch()
    return unit, p.returncode, text


# Units the build does not compile (the fuzz targets, built by clang in their
# own tree) have no compile command to check them with.
skipped = [u for u in units if pathlib.Path(u).resolve() not in commands]
units = [u for u in units if u not in skipped]
if skipped:
    print(f"clang-tidy: not in {build}'s compile database, skipped: {' '.join(skipped)}")
bad = 0
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for unit, code, text in pool.map(tidy, units):
        if text.strip():
            print(text, flush=True)
        bad += code != 0
print(f"clang-tidy: {len(units)} files, {bad} with findings")
sys.exit(1 if bad else 0)
PY
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "lint failed: ${failed[*]}" >&2
  exit 1
fi
echo "lint clean"
