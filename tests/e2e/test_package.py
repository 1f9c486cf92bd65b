"""The Debian packages: built by scripts/package.sh, unpacked into a scratch
root with dpkg -x, and checked as an administrator would meet them: the
installed client talks to the installed simulator, completion scripts and man
pages sit where the shells and man look, and Depends covers exactly what the
binaries still load at run time."""

import gzip
import os
import pathlib
import re
import shutil
import signal
import subprocess
import time

import pytest

import json_schema
from kvenv import BUILD, REPO, listening_port

pytestmark = pytest.mark.skipif(shutil.which("dpkg-shlibdeps") is None,
                                reason="dpkg-dev is not installed")

COMPLETIONS = {
    "bash": "usr/share/bash-completion/completions/kavroctl",
    "zsh": "usr/share/zsh/vendor-completions/_kavroctl",
    "fish": "usr/share/fish/vendor_completions.d/kavroctl.fish",
}


@pytest.fixture(scope="module")
def packages(tmp_path_factory):
    out = tmp_path_factory.mktemp("debs")
    # Packs the binaries under test as they are: a rebuild here would relink
    # them under the feet of tests running in parallel.
    env = dict(os.environ, KAVRO_BUILD_DIR=str(BUILD), KAVRO_PACKAGE_PREBUILT="1")
    proc = subprocess.run([str(REPO / "scripts" / "package.sh"), str(out)], env=env,
                          capture_output=True, text=True, timeout=1800)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    client = sorted(out.glob("kavroctl_*_amd64.deb"))
    sim = sorted(out.glob("kavro-sim_*_amd64.deb"))
    assert len(client) == 1 and len(sim) == 1, list(out.iterdir())
    return {"kavroctl": client[0], "kavro-sim": sim[0]}


@pytest.fixture(scope="module")
def root(packages, tmp_path_factory):
    root = tmp_path_factory.mktemp("root")
    for deb in packages.values():
        subprocess.run(["dpkg", "-x", str(deb), str(root)], check=True)
    return root


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", str(deb), name], capture_output=True, text=True,
                          check=True).stdout.strip()


def test_names_versions_and_file_places(packages, root):
    for name, deb in packages.items():
        assert field(deb, "Package") == name
        assert field(deb, "Architecture") == "amd64"
        assert deb.name == f"{name}_{field(deb, 'Version')}_amd64.deb"
    for path in ["usr/bin/kavroctl", "usr/share/man/man1/kavroctl.1.gz",
                 "usr/share/man/man1/kavroctl-create-physical_drive.1.gz",
                 "usr/share/kavroctl/json/list-physical_drive.schema.json",
                 "opt/vantrel/bin/kavro_server", "opt/vantrel/l10n/en-us.json",
                 "lib/systemd/system/kavro-sim.service", *COMPLETIONS.values()]:
        assert (root / path).is_file(), path
    assert os.access(root / "usr/bin/kavroctl", os.X_OK)
    assert os.access(root / "opt/vantrel/bin/kavro_server", os.X_OK)
    unit = (root / "lib/systemd/system/kavro-sim.service").read_text()
    assert "--port 50056" in unit and "--state-dir /var/lib/kavro-sim" in unit
    assert "StateDirectory=kavro-sim" in unit


def needed_libraries(binary):
    dump = subprocess.run(["objdump", "-p", str(binary)], capture_output=True, text=True,
                          check=True).stdout
    return re.findall(r"^\s*NEEDED\s+(\S+)", dump, re.M)


def owning_package(library):
    # The library as the dynamic loader finds it on this machine.
    ldconfig = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    match = re.search(rf"^\s*{re.escape(library)} \(.*x86-64.*\) => (\S+)", ldconfig, re.M)
    assert match, library
    path = os.path.realpath(match.group(1))
    for candidate in (match.group(1), path, path.replace("/usr/lib/", "/lib/", 1)):
        owner = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if owner.returncode == 0:
            return owner.stdout.split(":")[0]
    raise AssertionError(f"no package owns {library}")


@pytest.mark.parametrize("name,binary", [("kavroctl", "usr/bin/kavroctl"),
                                         ("kavro-sim", "opt/vantrel/bin/kavro_server")])
def test_depends_covers_what_the_binary_loads_and_no_more(packages, root, name, binary):
    # A binary that loads no library at all has no Depends field.
    depends = {d.strip().split(" ")[0] for d in field(packages[name], "Depends").split(",")
               if d.strip()}
    wanted = {owning_package(lib) for lib in needed_libraries(root / binary)}
    assert wanted <= depends, f"missing: {wanted - depends}"
    assert depends <= wanted, f"not loaded at run time: {depends - wanted}"
    assert not any(re.match(r"lib(grpc|protobuf|absl)", d) for d in depends)


def test_installed_client_talks_to_installed_simulator(root, tmp_path):
    state = tmp_path / "state"
    log = open(tmp_path / "server.log", "w")
    server = subprocess.Popen([str(root / "opt/vantrel/bin/kavro_server"), "--port", "0",
                               "--state-dir", str(state)], stdout=log, stderr=subprocess.STDOUT)
    try:
        port = listening_port(server, tmp_path / "server.log")
        deadline = time.monotonic() + 10
        args = ["version", "--format", "json", "--daemon-port", str(port)]
        while True:
            proc = subprocess.run([str(root / "usr/bin/kavroctl"), *args], capture_output=True,
                                  text=True, env=dict(os.environ, KAVRO_HOST_ROOT=str(state)),
                                  timeout=30)
            if proc.returncode == 0 or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        assert proc.returncode == 0, proc.stderr
        json_schema.validate_output(args, proc.stdout)
        assert '"KavroServerVersion": ""' not in proc.stdout
        assert proc.stderr == "Kavroctl version successfully.\n"
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=10)
        log.close()


def shell_dirs(shell):
    scripts = {
        "bash": ["pkg-config", "--variable=completionsdir", "bash-completion"],
        "zsh": ["zsh", "-fc", "print -l $fpath"],
        "fish": ["fish", "-c", "printf '%s\\n' $fish_complete_path"],
    }
    out = subprocess.run(scripts[shell], capture_output=True, text=True, check=True).stdout
    return {line.strip().rstrip("/") for line in out.splitlines() if line.strip()}


@pytest.mark.parametrize("shell", sorted(COMPLETIONS))
def test_completion_script_where_the_shell_looks(root, shell):
    installed = root / COMPLETIONS[shell]
    assert "/" + str(pathlib.PurePath(COMPLETIONS[shell]).parent) in shell_dirs(shell)
    generated = subprocess.run([str(root / "usr/bin/kavroctl"), "completion", shell],
                               capture_output=True, text=True, check=True).stdout
    assert installed.read_text() == generated


def man_pages(root):
    return sorted((root / "usr/share/man/man1").glob("*.1.gz"))


def test_every_man_page_renders_without_warnings(root):
    pages = man_pages(root)
    assert len(pages) > 1
    for page in pages:
        proc = subprocess.run(["man", "--warnings", "-l", str(page)], capture_output=True,
                              text=True, env=dict(os.environ, MANPAGER="cat", MANWIDTH="80"))
        assert proc.returncode == 0 and proc.stderr == "", f"{page.name}:\n{proc.stderr}"
        assert "NAME" in proc.stdout


def help_of(kavroctl, *words):
    return subprocess.run([kavroctl, *words, "--help"] if words else [kavroctl],
                          capture_output=True, text=True).stdout


def subcommands(help_text):
    if "Available Commands:" not in help_text:
        return []
    section = help_text.split("Available Commands:")[1].split("\n\n")[0]
    return re.findall(r"^  (\w+)\s", section, re.M)


def test_man_pages_match_help(root):
    """One page per command that runs, and every flag --help shows is on its page."""
    kavroctl = str(root / "usr/bin/kavroctl")
    pages = {p.name[:-len(".1.gz")]: gzip.decompress(p.read_bytes()).decode()
             for p in man_pages(root)}
    verbs = subcommands(help_of(kavroctl))
    commands = []
    for verb in verbs:
        help_text = help_of(kavroctl, verb)
        nouns = subcommands(help_text)
        commands += [[verb, n] for n in nouns]
        if not nouns and f"Usage:\n  kavroctl {verb} " in help_text:
            commands.append([verb])
    assert ["create", "physical_drive"] in commands and ["version"] in commands
    assert set(pages) == {"kavroctl"} | {"kavroctl-" + "-".join(c) for c in commands}
    for c in commands:
        page = pages["kavroctl-" + "-".join(c)]
        flags = help_of(kavroctl, *c).split("Flags:", 1)[1]
        for flag in set(re.findall(r"--([a-z][a-z-]*)", flags)):
            assert "\\-\\-" + flag.replace("-", "\\-") in page, (c, flag)
    for verb in verbs:
        assert f"\\fB{verb}\\fR" in pages["kavroctl"]
