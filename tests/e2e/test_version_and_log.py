"""version both ways, and the diagnostic log line."""

import re

import pytest

from kvenv import linux_only, owner_only, run


def test_version_from_daemon(host_root, sim):
    r = run(["version"], host_root, port=sim.port)
    assert r.code == 0
    lines = r.out.splitlines()
    assert len(lines) == 3
    assert re.fullmatch(r"kavroctl version: {13}\S+", lines[0])
    assert lines[1].startswith("kavro_server version:" + " " * 9)
    assert lines[2] == "kavro kernel driver version:  kavro-sim-kmod 1.0.0"
    assert r.err == "Kavroctl version successfully.\n"
    assert [c["method"] for c in sim.calls()] == ["Ping", "Version"]


def test_version_json(host_root, sim):
    r = run(["version", "--format", "json"], host_root, port=sim.port)
    rec = r.json()
    assert list(rec) == ["ErrorCode", "ErrorMessage", "Result"]
    assert list(rec["Result"]) == ["KavroCtlVersion", "KavroServerVersion", "KavroKernelDriverVersion"]
    assert rec["Result"]["KavroKernelDriverVersion"] == "kavro-sim-kmod 1.0.0"


def test_version_ignores_unknown_format(host_root, sim):
    r = run(["version", "--format", "xml"], host_root, port=sim.port)
    assert r.code == 0 and r.out.startswith("kavroctl version:")


def install_fake_daemon(host_root, body):
    exe = host_root / "opt/vantrel/bin/kavro_server"
    exe.parent.mkdir(parents=True)
    exe.write_text("#!/bin/sh\n" + body)
    exe.chmod(0o755)


@linux_only("the stand-in daemon executable is a shell script")
def test_version_with_daemon_down_runs_the_executable(host_root):
    install_fake_daemon(host_root, 'echo "kavro_server 9.9.9"; echo "warn" >&2\n')
    r = run(["version"], host_root)
    assert r.code == 0
    assert r.out == ("kavroctl version:".ljust(30) + r.out.splitlines()[0][30:] + "\n"
                     + "kavro_server version:".ljust(30) + "kavro_server 9.9.9\nwarn\n\n"
                     + "kavro kernel driver version:".ljust(30) + "\n")


@linux_only("the stand-in daemon executable is a shell script")
def test_version_with_daemon_down_and_failing_executable(host_root):
    install_fake_daemon(host_root, "exit 4\n")
    r = run(["version"], host_root)
    assert (r.code, r.err) == (2, "Kavroctl version failed: exit status 4\n")


@linux_only("errno texts")
def test_version_with_nothing_to_ask(host_root):
    r = run(["version", "--format", "json"], host_root)
    exe = host_root / "opt/vantrel/bin/kavro_server"
    assert r.code == 2
    assert r.err == f"Kavroctl version failed: exec {exe}: no such file or directory\n"
    assert r.json()["ErrorCode"] == 2


LOG_LINE = re.compile(r"\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[INFO\] kavroctl\[\d+\] (.*)")


@pytest.mark.parametrize("args", [["version"], ["version", "--verbosity"], [],
                                  ["list", "nd", "--daemon-port", "0"]])
def test_one_log_line_per_invocation(host_root, args):
    run(args, host_root)
    run(args, host_root)
    lines = (host_root / "opt/vantrel/logs/kavroctl.log").read_text().splitlines()
    assert len(lines) == 2
    for line in lines:
        m = LOG_LINE.fullmatch(line)
        assert m, line
        assert m.group(1).split(" ")[1:] == args


KEY = "Sup3rSecretKey"


@pytest.mark.parametrize("args, logged", [
    (["edit", "config", "sed", "nqn.2023-04.com.vantrel:disk1", KEY],
     ["edit", "config", "sed", "****", "****"]),
    (["e", "conf", "sed", KEY], ["e", "conf", "sed", "****"]),
    (["edit", "config", "sed", "file", f"/root/{KEY}.txt"], ["edit", "config", "sed", "****", "****"]),
])
def test_log_is_private_and_holds_no_key(sim, host_root, args, logged):
    """A key typed on the command line by mistake never reaches the log,
    which only its owner can read."""
    run(args, host_root, port=sim.port, stdin="")
    log = host_root / "opt/vantrel/logs/kavroctl.log"
    text = log.read_text()
    assert KEY not in text
    m = LOG_LINE.fullmatch(text.splitlines()[0])
    assert m and m.group(1).split(" ")[1:] == logged + ["****", "****"]  # --daemon-port N
    assert owner_only(log)
    assert [c["method"] for c in sim.calls() if c["method"] == "ConfigEdit"] == []


def test_unwritable_log_directory_does_not_affect_the_command(host_root):
    (host_root / "opt/vantrel").mkdir(parents=True)
    (host_root / "opt/vantrel/logs").write_text("a file where the directory should be")
    r = run([], host_root)
    assert r.code == 0
    err_lines = r.err.splitlines()
    assert len(err_lines) == 1
    assert re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d[.\d]* \+0000 UTC write error: .*not a directory",
                        err_lines[0])
    assert r.out.startswith("Welcome to Vantrel Management Tool")
