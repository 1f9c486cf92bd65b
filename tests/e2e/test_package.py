"""The Debian packages: built by scripts/package.sh, unpacked into a scratch
root with dpkg -x, and checked as an administrator would meet them: the
installed client talks to the installed simulator, completion scripts and man
pages sit where the shells and man look, the man pages render cleanly at 80
columns and their examples work on a fresh simulator, Depends covers exactly
what the binaries still load at run time, lintian finds nothing but the
overridden tags, and purge removes what the programs wrote."""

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
from kvenv import BUILD, REPO, SANITIZED, Simulator, free_port, listening_port

pytestmark = pytest.mark.skipif(shutil.which("dpkg-shlibdeps") is None,
                                reason="dpkg-dev is not installed")

# What the release build's link gives the binaries (static, no PIE, the run-time
# libraries Depends names); a sanitizer build links otherwise.
release_link_only = pytest.mark.skipif(SANITIZED, reason="checks the release build's link")

# Pages written by hand for the programs outside kavroctl's command tree.
PROGRAM_PAGES = {"kavro-metrics": "kavroctl", "check_kavro": "kavroctl", "kavro_server": "kavro-sim"}
MANDOC = shutil.which("mandoc")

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
                 "lib/systemd/system/kavro-sim.service", "usr/bin/kavro-metrics",
                 "usr/lib/nagios/plugins/check_kavro",
                 "lib/systemd/system/kavro-metrics.service",
                 "lib/systemd/system/kavro-metrics.timer",
                 "usr/share/kavroctl/monitoring/kavro.rules.yml",
                 "usr/share/doc/kavroctl/examples/check_kavro.cfg",
                 *[f"usr/share/man/man1/{page}.1.gz" for page in PROGRAM_PAGES],
                 *COMPLETIONS.values()]:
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


@release_link_only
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


def render(page):
    proc = subprocess.run(["man", "--warnings", "-l", str(page)], capture_output=True,
                          text=True, env=dict(os.environ, MANPAGER="cat", MANWIDTH="80"))
    assert proc.returncode == 0 and proc.stderr == "", f"{page.name}:\n{proc.stderr}"
    return proc.stdout


def test_every_man_page_renders_at_80_columns_without_warnings_or_overlap(root):
    pages = man_pages(root)
    assert len(pages) > 1
    for page in pages:
        lines = render(page).splitlines()
        title = page.name[:-len(".1.gz")].upper() + "(1)"
        # Header: the title at both ends, the manual name (if any) between,
        # each field set off by at least two blanks; footer: the source, the
        # date (if any) and the title.
        header = re.split(r" {2,}", lines[0])
        assert header[0] == title and header[-1] == title and len(header) <= 3, lines[0]
        footer = re.split(r" {2,}", lines[-1])
        package = PROGRAM_PAGES.get(page.name[:-len(".1.gz")], "kavroctl")
        assert re.match(rf"{package}[ ,]", footer[0]) and footer[-1] == title, lines[-1]
        # The date, centred or after the source where the title leaves no room.
        assert re.search(r"\b\d{4}-\d\d-\d\d\b", lines[-1]), lines[-1]
        assert len(footer) <= 3 and all(len(f) <= 80 for f in footer), lines[-1]
        assert len(lines[0]) <= 80 and len(lines[-1]) <= 80
        assert "NAME" in lines


def page_source(root, name):
    return gzip.decompress((root / "usr/share/man/man1" / f"{name}.1.gz").read_bytes()).decode()


def section(source, title):
    """The roff source of one section of a page ('' when absent)."""
    match = re.search(rf'^\.SH "?{re.escape(title)}"?\n(.*?)(?=^\.SH |\Z)', source, re.M | re.S)
    return match.group(1) if match else ""


def command_pages(root):
    return [p.name[:-len(".1.gz")] for p in man_pages(root)
            if p.name != "kavroctl.1.gz" and p.name[:-len(".1.gz")] not in PROGRAM_PAGES]


def test_command_pages_describe_files_examples_and_related_commands(root):
    pages = set(command_pages(root))
    for name in pages:
        source = page_source(root, name)
        short = re.search(r"^\.SH NAME\n.* \\- (.*)$", source, re.M).group(1)
        description = section(source, "DESCRIPTION")
        # More than the one-line help: the long help and what it does on the host.
        assert len(description) > 2 * len(short) + 40, (name, description)
        assert "The exit status is the error code" in section(source, "EXIT STATUS"), name
        assert "/opt/vantrel/logs/kavroctl.log" in section(source, "FILES"), name
        assert "kavroctl" in section(source, "EXAMPLES"), name
        related = set(re.findall(r"\\fB([\w\\-]+)\\fR\(1\)", section(source, "SEE ALSO")))
        related = {r.replace("\\-", "-") for r in related}
        assert "kavroctl" in related, name
        assert related - {"kavroctl"} <= pages, (name, related - pages)
    # What the host-side commands touch, spelled out.
    host = {
        "kavroctl-restore-config": ["/etc/kavro/kavro.conf", "/sys/block/"],
        "kavroctl-update-mount_dependency": [
            "/etc/fstab", "/etc/systemd/system/*.mount.d/override.conf", "daemon-reload"],
        "kavroctl-version": ["/opt/vantrel/bin/kavro_server"],
        "kavroctl-list-event": ["/opt/vantrel/l10n/en-us.json"],
        "kavroctl-delete-drive_group": ["/etc/kavro/kavro_md.conf"],
    }
    for name, texts in host.items():
        source = page_source(root, name)
        for text in texts:
            assert text.replace("-", "\\-") in source, (name, text)
    # Behaviours that look like faults but are intended are explained.
    assert "status 0" in section(page_source(root, "kavroctl"), "NOTES")
    assert "does not exist" in section(page_source(root, "kavroctl-describe-physical_drive"),
                                       "NOTES")
    assert "error is refused" in section(page_source(root, "kavroctl-list-event"), "NOTES")
    assert "no \\-\\-quiet" in section(page_source(root, "kavroctl-create-virtual_drive"),
                                         "NOTES")


def example_lines(source):
    """The shell lines of a page's EXAMPLES section, roff escapes undone."""
    text = section(source, "EXAMPLES")
    lines = []
    verbatim = False
    for line in text.splitlines():
        if line in (".nf", ".fi"):
            verbatim = line == ".nf"
        if not verbatim or line.startswith("."):
            continue
        line = line.replace("\\&", "").replace("\\-", "-").replace("\\e", "\\")
        if line.strip() and not line.lstrip().startswith("#"):
            lines.append(line)
    return lines


# Pages whose examples cannot run here: they ask questions on a terminal, or
# act on the real host's services (systemctl).
EXAMPLES_NOT_RUN = {
    "kavroctl-icreate-physical_drive": "interactive",
    "kavroctl-icreate-drive_group": "interactive",
    "kavroctl-icreate-virtual_drive": "interactive",
    "kavroctl-restore-config": "stops and starts the host's kavro.service",
    "kavroctl-update-mount_dependency": "reloads the host's systemd",
}


def test_man_page_examples_work_on_a_fresh_system(root, tmp_path):
    """Each page's examples, run in order against a fresh simulator, succeed."""
    kavroctl = root / "usr/bin/kavroctl"
    for name in sorted(set(command_pages(root)) - set(EXAMPLES_NOT_RUN)):
        lines = example_lines(page_source(root, name))
        assert lines, name
        work = tmp_path / name
        sim = Simulator(work / "sim")
        try:
            script = "\n".join(
                ["set -euo pipefail",
                 f'kavroctl() {{ "{kavroctl}" "$@" --daemon-port {sim.port}; }}', *lines])
            proc = subprocess.run(["bash", "-c", script], cwd=work, capture_output=True,
                                  text=True, timeout=120,
                                  env=dict(os.environ, KAVRO_HOST_ROOT=str(sim.state_dir)))
        finally:
            sim.stop()
        assert proc.returncode == 0, f"{name}:\n" + "\n".join(lines) + \
            f"\nstdout:\n{proc.stdout}\nstderr:\n{proc.stderr}"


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
             for p in man_pages(root) if p.name[:-len(".1.gz")] not in PROGRAM_PAGES}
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


@pytest.mark.skipif(MANDOC is None, reason="mandoc is not installed (scripts/setup.sh test)")
def test_every_man_page_is_clean_under_mandoc_lint(root, tmp_path):
    pages = []
    for page in man_pages(root) + sorted((root / "usr/share/man/man8").glob("*.8.gz")):
        plain = tmp_path / page.name[:-len(".gz")]
        plain.write_bytes(gzip.decompress(page.read_bytes()))
        pages.append(str(plain))
    assert {p.rsplit("/", 1)[1][:-len(".1")] for p in pages} >= \
        set(PROGRAM_PAGES) | {"kavroctl", "kavro-eventd"}
    proc = subprocess.run([MANDOC, "-T", "lint", "-W", "warning", *pages], capture_output=True,
                          text=True, timeout=120)
    assert (proc.returncode, proc.stdout + proc.stderr) == (0, "")


def test_program_pages_match_their_help(root):
    """Every option --help names is on the program's page, and so is the
    default time-out."""
    programs = {"kavro-metrics": root / "usr/bin/kavro-metrics",
                "check_kavro": root / "usr/lib/nagios/plugins/check_kavro"}
    for name, program in programs.items():
        help_text = subprocess.run([str(program), "--help"], capture_output=True,
                                   text=True).stdout
        source = page_source(root, name)
        for option in set(re.findall(r"(?<![\w-])(--?[a-zA-Z][\w-]*)", help_text)):
            assert option.replace("-", "\\-") in source, (name, option)
        default = re.search(r"--timeout SECONDS.*\(default (\d+)\)", help_text)[1]
        assert f"default {default})" in source, name


@release_link_only
def test_lintian_finds_nothing_but_documented_overrides(packages, root):
    lintian = shutil.which("lintian")
    if lintian is None:
        pytest.skip("lintian is not installed (scripts/setup.sh test installs it)")
    # Every override carries its reason on the comment lines above it.
    for name in packages:
        overrides = (root / "usr/share/lintian/overrides" / name).read_text().splitlines()
        assert any(not l.startswith("#") for l in overrides), name
        for i, line in enumerate(overrides):
            if line and not line.startswith("#"):
                assert line.startswith(f"{name}: ") and i > 0 and \
                    overrides[i - 1].startswith(("#", f"{name}: ")), (name, line)
    proc = subprocess.run([lintian, "--display-info", "--fail-on", "error,warning,info",
                           *map(str, packages.values())],
                          capture_output=True, text=True, timeout=900)
    # Nothing at all: no tag, and no override left unused.
    assert proc.returncode == 0 and proc.stdout.strip() == "", proc.stdout + proc.stderr


@pytest.mark.parametrize("name", ["kavroctl", "kavro-sim"])
def test_copyright_changelog_and_description(packages, root, name):
    doc = root / "usr/share/doc" / name
    copyright_text = (doc / "copyright").read_text()
    assert copyright_text.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    changelog = gzip.decompress((doc / "changelog.Debian.gz").read_bytes()).decode()
    version = field(packages[name], "Version")
    assert changelog.startswith(f"{name} ({version}) unstable; urgency=medium\n")
    assert "-" in version  # a Debian revision: not a native package
    description = field(packages[name], "Description").splitlines()
    assert len(description) > 1
    for line in description[1:]:
        assert line.startswith(" ") and not line.startswith("  "), line


class Install:
    """One package's life in a scratch root, as dpkg leads it: files unpacked
    (dpkg -x), maintainer scripts run with the arguments and environment
    dpkg gives them (DPKG_ROOT set, so nothing reaches this host's systemd),
    files removed again before postrm."""

    def __init__(self, deb, root, tmp_path):
        self.deb, self.root = deb, root
        self.name = field(deb, "Package")
        self.control = tmp_path / ("control-" + deb.name)
        if not self.control.exists():
            subprocess.run(["dpkg-deb", "-e", str(deb), str(self.control)], check=True)

    def script(self, name, *args):
        path = self.control / name
        if not path.exists():
            return
        assert os.access(path, os.X_OK), name
        env = dict(os.environ, DPKG_ROOT=str(self.root), DPKG_MAINTSCRIPT_PACKAGE=self.name,
                   DPKG_MAINTSCRIPT_NAME=name)
        proc = subprocess.run([str(path), *args], env=env, capture_output=True, text=True)
        assert (proc.returncode, proc.stderr) == (0, ""), (name, args, proc.stderr)

    def unpack(self):
        subprocess.run(["dpkg", "-x", str(self.deb), str(self.root)], check=True)

    def remove_files(self):
        listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(self.deb)],
                                 capture_output=True, check=True).stdout
        names = subprocess.run(["tar", "-t"], input=listing, capture_output=True,
                               check=True).stdout.decode().splitlines()
        for name in names:
            path = self.root / name.lstrip("./")
            if path.is_file() or path.is_symlink():
                path.unlink()

    def install(self, old_version=""):
        """A new installation, or with old_version a reinstallation of a
        package removed but not purged."""
        self.script("preinst", "install", *([old_version] if old_version else []))
        self.unpack()
        self.script("postinst", "configure", old_version)

    def upgrade(self, old_version="0.9-1"):
        self.script("prerm", "upgrade", field(self.deb, "Version"))
        self.script("preinst", "upgrade", old_version)
        self.unpack()
        self.script("postinst", "configure", old_version)

    def remove(self):
        self.script("prerm", "remove")
        self.remove_files()
        self.script("postrm", "remove")

    def purge(self):
        self.script("postrm", "purge")


@pytest.mark.parametrize("script", ["postinst", "prerm", "postrm"])
def test_maintainer_scripts_handle_every_unit_through_deb_systemd_helper(packages, script):
    for name, deb in packages.items():
        # Every unit the package ships, whoever added it, is in the scripts' list.
        listing = subprocess.run(["dpkg-deb", "-c", str(deb)], capture_output=True, text=True,
                                 check=True).stdout
        units = set(re.findall(r"\./lib/systemd/system/([^/\s]+)$", listing, re.M))
        assert units, name
        control = subprocess.run(["dpkg-deb", "--ctrl-tarfile", str(deb)], capture_output=True,
                                 check=True).stdout
        text = subprocess.run(["tar", "-xO", f"./{script}"], input=control,
                              capture_output=True, check=True).stdout.decode()
        assert "deb-systemd-helper" in text or "deb-systemd-invoke" in text, (name, script)
        listed = set(re.search(r'^units="([^"]*)"$', text, re.M)[1].split())
        assert listed == units, (name, script)


def systemctl(root, *args):
    proc = subprocess.run(["systemctl", f"--root={root}", *args], capture_output=True,
                          text=True)
    assert proc.returncode == 0, proc.stderr


def links(root):
    """The symbolic links under the root's /etc/systemd/system."""
    base = root / "etc/systemd/system"
    return sorted(str(p.relative_to(base)) for p in base.rglob("*") if p.is_symlink()) \
        if base.exists() else []


def helper_state(root):
    state = root / "var/lib/systemd/deb-systemd-helper-enabled"
    return sorted(p.name for p in state.rglob("*") if p.is_file()) if state.exists() else []


needs_unit_helpers = pytest.mark.skipif(
    shutil.which("deb-systemd-helper") is None or shutil.which("systemctl") is None,
    reason="needs init-system-helpers and systemctl")

# The links of the units each package enables itself on installation.
PACKAGE_ENABLED_LINKS = {
    "kavroctl": ["multi-user.target.wants/kavro-eventd.service"],
    "kavro-sim": [],
}


@needs_unit_helpers
@pytest.mark.parametrize("name,unit,enabled_links", [
    ("kavroctl", "kavro-metrics.timer", ["timers.target.wants/kavro-metrics.timer"]),
    ("kavro-sim", "kavro-sim.service",
     ["kavro.service", "multi-user.target.wants/kavro-sim.service"]),
])
def test_units_enabled_by_the_administrator_leave_nothing_after_purge(
        packages, tmp_path, name, unit, enabled_links):
    host = tmp_path / "host"
    host.mkdir()
    package = Install(packages[name], host, tmp_path)
    package.install()
    # Nothing is enabled by the package itself but the units it enables on
    # installation.
    own = PACKAGE_ENABLED_LINKS[name]
    assert links(host) == own
    systemctl(host, "enable", unit)
    assert links(host) == sorted(own + enabled_links)
    # An upgrade keeps what the administrator chose.
    package.upgrade()
    assert links(host) == sorted(own + enabled_links)
    # Removed, the unit is masked while enabled links remain...
    package.remove()
    assert (host / "etc/systemd/system" / unit).resolve() == pathlib.Path("/dev/null")
    # ...and purge takes every link and mask away, and deb-systemd-helper's records.
    package.purge()
    assert links(host) == []
    assert helper_state(host) == []


STUB = """#!/bin/sh
echo "${0##*/} $*" >>"$KAVRO_STUB_LOG"
"""


def systemd_running_probe():
    unshare = shutil.which("unshare")
    return unshare is not None and subprocess.run(
        [unshare, "--user", "--map-root-user", "--mount", "--propagation", "private", "sh", "-c",
         "mount -t tmpfs tmpfs /run"], capture_output=True).returncode == 0


@pytest.mark.skipif(not systemd_running_probe(),
                    reason="needs a private mount namespace (unshare --user --mount)")
@pytest.mark.parametrize("name,script,args,told", [
    # A first install starts the unit the package enables, and nothing else.
    ("kavroctl", "postinst", ["configure", ""],
     ["systemctl --system daemon-reload", "deb-systemd-invoke start kavro-eventd.service"]),
    # An upgrade restarts it, and a running timer; the oneshot service is
    # left to its timer.
    ("kavroctl", "postinst", ["configure", "0.9-1"],
     ["systemctl --system daemon-reload", "deb-systemd-invoke try-restart kavro-metrics.timer",
      "deb-systemd-invoke restart kavro-eventd.service"]),
    ("kavro-sim", "postinst", ["configure", ""], ["systemctl --system daemon-reload"]),
    ("kavro-sim", "postinst", ["configure", "0.9-1"],
     ["systemctl --system daemon-reload", "deb-systemd-invoke try-restart kavro-sim.service"]),
    ("kavroctl", "prerm", ["remove"],
     [f"deb-systemd-invoke stop {u}"
      for u in ["kavro-metrics.timer", "kavro-metrics.service", "kavro-eventd.service"]]),
    ("kavroctl", "prerm", ["upgrade", "1.0-1"], []),
    ("kavroctl", "postrm", ["remove"], ["systemctl --system daemon-reload"]),
])
def test_a_running_systemd_is_told_what_each_unit_needs(packages, tmp_path, name, script, args,
                                                        told):
    """The scripts as on a host that runs systemd (no DPKG_ROOT, a
    /run/systemd/system in a private mount namespace), with systemctl and
    the helpers replaced by stubs that write down how they were called, so
    nothing reaches this machine's units."""
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    for tool in ("systemctl", "deb-systemd-invoke", "deb-systemd-helper"):
        (stubs / tool).write_text(STUB)
        (stubs / tool).chmod(0o755)
    log = tmp_path / "calls"
    path = Install(packages[name], tmp_path / "unused", tmp_path).control / script
    env = {k: v for k, v in os.environ.items() if k != "DPKG_ROOT"}
    env.update(PATH=f"{stubs}:{os.environ['PATH']}", KAVRO_STUB_LOG=str(log),
               DPKG_MAINTSCRIPT_PACKAGE=name, DPKG_MAINTSCRIPT_NAME=script)
    proc = subprocess.run(
        ["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private", "sh",
         "-c", 'mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system && exec "$@"', "sh",
         str(path), *args], env=env, capture_output=True, text=True, timeout=60)
    assert (proc.returncode, proc.stderr) == (0, ""), proc.stderr
    calls = log.read_text().splitlines() if log.exists() else []
    assert [c for c in calls if not c.startswith("deb-systemd-helper ")] == told


def test_purge_removes_what_the_programs_wrote(packages, tmp_path):
    host = tmp_path / "host"
    host.mkdir()
    client = Install(packages["kavroctl"], host, tmp_path)
    sim = Install(packages["kavro-sim"], host, tmp_path)
    client.install()
    sim.install()
    # What the programs wrote afterwards.
    logs = host / "opt/vantrel/logs"
    logs.mkdir()
    written = ["kavroctl.log", "kavroctl-2026-01-02T03-04-05.678.log"]
    for f in written + ["other-tool.log"]:
        (logs / f).write_text("x\n")
    state = host / "var/lib/kavro-sim"
    (state / "dev").mkdir(parents=True)
    (state / "dev/nvme0n1").write_text("")
    # Removing without purging keeps everything.
    client.remove()
    sim.remove()
    assert sorted(p.name for p in logs.iterdir()) == sorted(written + ["other-tool.log"])
    assert state.is_dir()
    # Purging kavroctl removes its log and backups, not another program's file.
    client.purge()
    assert [p.name for p in logs.iterdir()] == ["other-tool.log"]
    sim.purge()
    assert not state.exists() and (host / "var/lib").is_dir()

    # Once nothing else is left, the directories kavroctl made go too.
    host = tmp_path / "host2"
    host.mkdir()
    client = Install(packages["kavroctl"], host, tmp_path)
    client.install()
    (host / "opt/vantrel/logs").mkdir(parents=True)
    (host / "opt/vantrel/logs/kavroctl.log").write_text("x\n")
    client.remove()
    client.purge()
    assert not (host / "opt/vantrel").exists()
    assert not (host / "var/lib/kavroctl").exists()


def test_purge_keeps_a_log_directory_that_was_there_before(packages, tmp_path):
    host = tmp_path / "host"
    logs = host / "opt/vantrel/logs"
    logs.mkdir(parents=True)
    client = Install(packages["kavroctl"], host, tmp_path)
    client.install()
    (logs / "kavroctl.log").write_text("x\n")
    client.remove()
    client.purge()
    assert logs.is_dir() and list(logs.iterdir()) == []
    # A reinstall after a removal keeps what the first install found.
    logs.rmdir()
    (host / "opt/vantrel").rmdir()
    client.install()
    (host / "opt/vantrel/logs").mkdir(parents=True)
    client.remove()
    client.install()
    client.remove()
    client.purge()
    assert not (host / "opt/vantrel").exists()


def test_eventd_files_unit_and_man_page(packages, root):
    for path in ["usr/bin/kavro-eventd", "lib/systemd/system/kavro-eventd.service",
                 "etc/kavro/eventd.conf", "usr/share/man/man8/kavro-eventd.8.gz",
                 *[f"usr/share/kavroctl/eventd/examples/{n}"
                   for n in ("10-mail", "20-webhook", "30-log")]]:
        assert (root / path).is_file(), path
    assert (root / "etc/kavro/eventd.d").is_dir() and not any((root / "etc/kavro/eventd.d").iterdir())
    conffiles = subprocess.run(["dpkg-deb", "-I", str(packages["kavroctl"]), "conffiles"],
                               capture_output=True, text=True, check=True).stdout
    assert conffiles.split() == ["/etc/kavro/eventd.conf"]
    # The package's configuration mails root and is otherwise the defaults.
    conf = (root / "etc/kavro/eventd.conf").read_text()
    assert [l for l in conf.splitlines() if l and not l.startswith("#")] == ["mail_to = root"]
    unit = (root / "lib/systemd/system/kavro-eventd.service").read_text()
    assert "ExecStart=/usr/bin/kavro-eventd\n" in unit and "WantedBy=multi-user.target" in unit
    verify = shutil.which("systemd-analyze")
    if verify:
        # Offline, against the unit as installed: the exposure stays "OK" or
        # better (the threshold is in tenths).
        proc = subprocess.run([verify, "security", "--offline=yes", "--threshold=40",
                               "--root", str(root), "kavro-eventd.service"],
                              capture_output=True, text=True)
        assert proc.returncode == 0, proc.stdout + proc.stderr
    page = root / "usr/share/man/man8/kavro-eventd.8.gz"
    lines = render(page).splitlines()
    assert re.split(r" {2,}", lines[0]) == ["KAVRO-EVENTD(8)", "System Administration",
                                            "KAVRO-EVENTD(8)"]
    footer = re.split(r" {2,}", lines[-1])
    assert re.match(r"kavroctl \d", footer[0]) and len(lines[-1]) <= 80, lines[-1]
    assert re.search(r"\b\d{4}-\d\d-\d\d\b", lines[-1]) and footer[-1] == "KAVRO-EVENTD(8)"
    help_text = subprocess.run([str(root / "usr/bin/kavro-eventd"), "--help"],
                               capture_output=True, text=True).stdout
    source = gzip.decompress(page.read_bytes()).decode()
    for flag in re.findall(r"--([a-z][a-z-]*)", help_text):
        assert "\\-\\-" + flag.replace("-", "\\-") in source, flag


@needs_unit_helpers
def test_eventd_enabled_on_install_masked_on_remove_forgotten_on_purge(packages, tmp_path):
    """kavro-eventd.service, the unit the package enables itself: what a new
    installation, a removal, a reinstallation, an administrator's disable and
    an upgrade, and a purge leave behind."""
    host = tmp_path / "host"
    host.mkdir()
    client = Install(packages["kavroctl"], host, tmp_path)
    wants = host / "etc/systemd/system/multi-user.target.wants/kavro-eventd.service"
    masked = host / "etc/systemd/system/kavro-eventd.service"

    client.install()
    assert os.readlink(wants) == "/lib/systemd/system/kavro-eventd.service"
    client.remove()
    assert os.readlink(masked) == "/dev/null"
    # Installed again: unmasked and enabled as before.
    client.install(old_version="1.0-1")
    assert not masked.is_symlink() and wants.is_symlink()
    # The administrator's disable survives an upgrade.
    systemctl(host, "disable", "kavro-eventd.service")
    assert not wants.is_symlink()
    client.upgrade()
    assert not wants.is_symlink() and not masked.is_symlink()
    # Purge: the unit forgotten, the state directory gone.
    (host / "var/lib/kavro-eventd").mkdir(parents=True)
    (host / "var/lib/kavro-eventd/state.json").write_text("{}\n")
    client.remove()
    client.purge()
    assert not masked.is_symlink() and not wants.is_symlink()
    assert not (host / "var/lib/kavro-eventd").exists()
    assert not list((host / "var/lib/systemd/deb-systemd-helper-enabled").rglob("kavro-eventd*"))
