#!/usr/bin/env bash
# Static checks of the tracked sources: clang-format on all C++, shellcheck on
# every shell script, ESLint on the Cockpit page (cockpit/eslint.config.mjs)
# and, with --tidy, clang-tidy (.clang-tidy) on every translation unit.
#   scripts/lint.sh [--tidy] [BUILD_DIR [UNIT...]]
#   scripts/lint.sh --tidy-windows [BUILD_DIR [UNIT...]]
# BUILD_DIR holds compile_commands.json (default: build). Naming UNITs checks
# only those translation units with clang-tidy (no format or shell checks).
# --tidy-windows runs only clang-tidy, on the Windows-only units (every
# tracked */win/*.cc) of the mingw-w64 build (default: build-windows, which
# scripts/windows.sh build makes; scripts/windows.sh tidy does both), parsed
# for the compiler's target with its own C++ and C headers.
# Reports every finding, then fails if there was any. CI runs all three. A
# clean clang-tidy result is cached per translation unit (below), so only
# what changed is checked again; with a cold cache the run costs about half an
# hour of CPU on this project's machine kind.
set -euo pipefail
cd "$(dirname "$0")/.."
tidy=0
platform=linux
case "${1:-}" in
  --tidy) tidy=1; shift ;;
  --tidy-windows) tidy=1; platform=windows; shift ;;
esac
if [ "$platform" = windows ]; then
  build=${1:-build-windows}
else
  build=${1:-build}
fi
[ $# -eq 0 ] || shift
only_units=("$@")
jobs=$(nproc)
failed=()

if [ ${#only_units[@]} -eq 0 ] && [ "$platform" = linux ]; then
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
echo "== clang-tidy ($platform)"
if [ ! -f "$build/compile_commands.json" ]; then
  if [ "$platform" = windows ]; then
    echo "lint.sh: no $build/compile_commands.json; scripts/windows.sh build makes it" >&2
    exit 1
  fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
# Generated headers must exist for the sources that include them; their
# sources need not be compiled.
ninja -C "$build" gen/proto/kavroapi.pb.h gen/proto_grpc/kavroapi.grpc.pb.h build_info >/dev/null
if [ ${#only_units[@]} -gt 0 ]; then
  units=("${only_units[@]}")
elif [ "$platform" = windows ]; then
  mapfile -t units < <(git ls-files '*/win/*.cc')
else
  mapfile -t units < <(git ls-files '*.cc')
fi
python3 - "$build" "$jobs" "$platform" "${units[@]}" <<'PY' || failed+=(clang-tidy)
# clang-tidy costs seconds per file (the gRPC headers), so like ccache a clean
# result is remembered under a hash of everything it depends on: the check
# set, the compile command, and the file with every header it included at its
# last build (ninja's dependency log). Findings are never cached. -Werror in
# the compile command is left out of the key and turned off for clang-tidy:
# compiler warnings are the GCC build's to fail on, so a result holds for a
# build with and without it.
import concurrent.futures, hashlib, json, os, pathlib, re, shlex, subprocess, sys

build, jobs, platform = pathlib.Path(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
units = sys.argv[4:]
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


def cross_arguments(compiler):
    """clang's arguments for parsing as the cross compiler compiles: its target, its
    libstdc++ headers, then clang's own built-in headers in place of GCC's, then the
    target's C headers. Without them clang parses for the build host, with its headers."""
    def ask(*args):
        return subprocess.run([compiler, *args], stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, check=True)
    target = ask("-dumpmachine").stdout.strip()
    gcc_dir = os.path.dirname(ask("-print-libgcc-file-name").stdout.strip())
    search = ask("-std=c++20", "-E", "-x", "c++", "-", "-v").stderr.splitlines()
    start = search.index("#include <...> search starts here:")
    dirs = [os.path.realpath(d.strip()) for d in search[start + 1:search.index("End of search list.")]]
    args = ["--target=" + target, "-nostdinc++", "-nostdlibinc"]
    args += ["-isystem" + d for d in dirs if "/c++" in d]
    # -idirafter: after clang's built-in headers, as clang orders a target's own.
    args += ["-idirafter" + d for d in dirs if "/c++" not in d and not d.startswith(gcc_dir + "/")]
    return args


def output(entry):
    # Older CMake writes no "output" field: the object is the -o argument.
    if "output" in entry:
        return entry["output"]
    args = arguments(entry)
    return next((args[i + 1] for i, a in enumerate(args[:-1]) if a == "-o"), None)


# The Windows units are parsed for the cross compiler's target (every
# command of a build names the same compiler); the Linux keys stay as they were.
extra_args = []
if platform == "windows":
    entry = next((commands[pathlib.Path(u).resolve()] for u in units
                  if pathlib.Path(u).resolve() in commands), None)
    if entry:
        extra_args = cross_arguments(arguments(entry)[0])
        common.update(repr(extra_args).encode())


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
                        *["--extra-arg=" + a for a in extra_args],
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
