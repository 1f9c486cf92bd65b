"""The root command, the first-argument check, help and flag errors."""

import pytest

from kvenv import linux_only, run

WELCOME_START = "Welcome to Vantrel Management Tool\nExample of creating a RAID5 virtual drive"


def log_lines(host_root):
    log = host_root / "opt/vantrel/logs/kavroctl.log"
    return log.read_text().splitlines() if log.exists() else []


def root_usage(host_root):
    return run([], host_root).out.split("\n\n", 6)[-1]


def test_no_arguments_prints_welcome_and_usage(host_root):
    r = run([], host_root)
    assert r.code == 0
    assert r.err == ""
    assert r.out.startswith(WELCOME_START)
    assert "    kavroctl list vd\n\nUsage:\n  kavroctl [flags]\n  kavroctl [command]\n" in r.out
    assert r.out.endswith('Use "kavroctl [command] --help" for more information about a command.\n')
    # The root pre-run hook ran: the command line is logged.
    assert len(log_lines(host_root)) == 1


def test_help_lists_every_verb_sorted(host_root):
    out = run([], host_root).out
    listed = [l.split()[0] for l in out.split("Available Commands:\n")[1].split("\n\n")[0].splitlines()]
    assert listed == sorted(listed)
    assert set(listed) == {"completion", "create", "delete", "describe", "edit", "icreate", "list",
                           "replace", "restore", "set", "start", "stop", "update", "version"}


@pytest.mark.parametrize("args", [["foo"], ["help"], ["--help"], ["--format", "json", "list", "pd"],
                                  ["LIST"], ["__complete_"]])
def test_unknown_first_argument(host_root, args):
    r = run(args, host_root)
    assert r.code == 0
    assert r.out == f"Unknown command {args[0]}\n"
    assert r.err.startswith("Usage:\n  kavroctl [flags]\n  kavroctl [command]\n\nAvailable Commands:\n")
    assert log_lines(host_root) == []  # refused before the log


@pytest.mark.parametrize("args", [["list"], ["ls"], ["l"], ["list", "--help"], ["list", "foo"],
                                  ["list", "nd", "-h"], ["list", "nvme_drive", "--help"],
                                  ["create"], ["restore"]])
def test_help_without_hooks(host_root, args):
    r = run(args, host_root)
    assert r.code == 0
    assert r.err == ""
    assert "Usage:" in r.out or "Flags:" in r.out
    assert log_lines(host_root) == []  # no pre-run hook ran


def test_verb_help_layout(host_root):
    out = run(["list"], host_root).out
    assert out.startswith("List RAID components.\n\nUsage:\n  kavroctl list [command]\n\n"
                          "Aliases:\n  list, l, ls\n\nExamples:\n"
                          "  # List all NVMe drives that can be created as PD.\n")
    assert ("Available Commands:\n"
            "  drive_group    List drive groups\n"
            "  event          List events\n"
            "  nvme_drive     List NVMe drives\n"
            "  physical_drive List physical drives\n"
            "  virtual_drive  List virtual drives\n") in out
    assert ("Flags:\n  -h, --help   help for list\n\nGlobal Flags:\n"
            "      --daemon-port int32   KAVRO Daemon Port (default 50056)\n"
            "      --format string       output format <default|json> (default \"default\")\n"
            "      --verbosity           output verbosity\n\n"
            "Use \"kavroctl list [command] --help\" for more information about a command.\n") in out


USAGE_NVME = "Usage:\n  kavroctl list nvme_drive [flags]\n"

FLAG_ERRORS = [
    (["--bogus"], "unknown flag: --bogus"),
    (["-x"], "unknown shorthand flag: 'x' in -x"),
    (["-n"], "flag needs an argument: 'n' in -n"),
    (["--numa-node"], "flag needs an argument: --numa-node"),
    (["-n", "abc"], 'invalid argument "abc" for "-n, --numa-node" flag'),
    (["--numa-node=99999999999"], 'invalid argument "99999999999" for "-n, --numa-node" flag'),
    (["--daemon-port", "abc"],
     'invalid argument "abc" for "--daemon-port" flag: parsing "abc": invalid syntax'),
    (["--verbosity=maybe"],
     'invalid argument "maybe" for "--verbosity" flag: parsing "maybe": invalid syntax'),
]


@pytest.mark.parametrize("extra,message", FLAG_ERRORS)
def test_flag_errors(host_root, extra, message):
    r = run(["list", "nd", *extra], host_root)
    assert r.code == 3
    assert r.out == ""
    assert r.err.startswith(f"List nvme drive failed: {message}\n{USAGE_NVME}")


def test_flag_error_in_json_format_shows_code_2_and_exits_3(host_root):
    r = run(["list", "nd", "--format", "json", "--bogus"], host_root)
    assert r.code == 3
    assert r.json() == {"ErrorCode": 2, "ErrorMessage": "unknown flag: --bogus", "Result": None}
    assert r.out.startswith('{\n    "ErrorCode": 2,\n')


def test_flag_error_of_a_verb(host_root):
    r = run(["list", "--bogus"], host_root)
    assert r.code == 3
    assert r.err.startswith("Kavroctl list failed: unknown flag: --bogus\nUsage:\n  kavroctl list [command]\n")


@pytest.mark.parametrize("args", [
    ["list", "nd", "--numa-node", "1", "--format", "json"],
    ["list", "--format=json", "nd", "-n1"],
    ["list", "nd", "--verbosity=false", "--", "ignored"],
])
def test_flags_anywhere_after_the_verb(host_root, args):
    # All of these parse; without a daemon they end in the daemon check.
    r = run(args, host_root)
    assert r.code == 9
    assert "KAVRO service is not running" in r.err


@pytest.mark.parametrize("port", ["0", "-1", "65536", "2147483647"])
@pytest.mark.parametrize("fmt", ["default", "json"])
def test_daemon_port_out_of_range(host_root, port, fmt):
    r = run(["list", "nd", "--format", fmt, "--daemon-port", port], host_root)
    assert r.code == 1
    assert r.err == "List nvme drive failed: Invalid KAVRO daemon port\n"
    assert r.out == ""


@linux_only("Windows command lines end at 32767 characters")
def test_huge_and_odd_arguments_do_not_crash(host_root):
    long_word = "x" * 100000
    for args in (["list", long_word], ["list", "nd", "--format", long_word],
                 ["list", "nd", "\xff\xfe"], ["list", "nd", "-n", "0-4294967295"]):
        r = run(args, host_root)
        assert r.code in (0, 3, 9), r


@linux_only("Windows command lines are UTF-16 text")
def test_invalid_utf8_in_a_flag_error_gives_valid_json(host_root):
    import json
    import os
    import subprocess
    from kvenv import EMPTY_PREFIX, KAVROCTL, program
    argv, env = program(KAVROCTL, EMPTY_PREFIX, dict(os.environ, KAVRO_HOST_ROOT=str(host_root)))
    proc = subprocess.run([*argv, "list", "nd", "--format", "json", b"--bogus\xff\xfe"],
                          capture_output=True, env=env, stdin=subprocess.DEVNULL, timeout=30)
    assert proc.returncode == 3
    record = json.loads(proc.stdout.decode("utf-8"))  # strictly valid UTF-8
    assert record["ErrorMessage"] == "unknown flag: --bogus\ufffd\ufffd"
    assert record["ErrorCode"] == 2
