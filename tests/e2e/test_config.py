"""describe, edit and delete config against the simulator: the LED document,
SED key lists, key files, hidden key entry and the delete-all confirmation in
a pseudo-terminal, and the argument checks. Keys never show anywhere."""

import io
import os
import termios

import pexpect
import pytest
import yaml

from kvenv import KAVROCTL, WINDOWS, linux_only, owner_only, requests, run

KEY_PLACEHOLDER = "(key not recorded)"


def kv(sim, root, *args, fmt=None, stdin=None):
    extra = ["--format", fmt] if fmt else []
    return run([*args, "--daemon-port", str(sim.port), *extra], root, stdin=stdin)


def spawn(sim, root, *args):
    if WINDOWS:
        pytest.skip("Linux only: pseudo-terminals")
    child = pexpect.spawn(str(KAVROCTL), [*args, "--daemon-port", str(sim.port)],
                          encoding="utf-8", timeout=10, dimensions=(24, 80),
                          env={**os.environ, "KAVRO_HOST_ROOT": str(root), "TERM": "xterm"})
    child.logfile_read = io.StringIO()
    return child


def echoing(child):
    """Whether the terminal is back in line mode with echo."""
    lflag = termios.tcgetattr(child.child_fd)[3]
    return bool(lflag & termios.ECHO) and bool(lflag & termios.ICANON)


def finish(child):
    child.expect(pexpect.EOF)
    child.close()
    return child.exitstatus


def sed_guids(sim, root):
    r = kv(sim, root, "describe", "config", "sed", fmt="json")
    assert r.code == 0, r
    return r.json()["Result"].get("guids", [])


def test_describe_led_document(sim, host_root):
    r = kv(sim, host_root, "describe", "conf", "led")
    assert r.code == 0 and r.out == "", r
    status = "Describe config successfully.\n"
    assert r.err.startswith(status) and r.err.endswith("\n")
    doc = yaml.safe_load(r.err[len(status):])
    assert list(doc) == ["auto_import", "vendor", "product", "enabled_cmd", "init_all_led",
                         "slot_id_offset", "use_conf_addr", "use_conf_pattern", "led_bdf",
                         "led_reg", "led_state", "led_pattern", "special_pattern"]
    # Hexadecimal texts stay texts; state words stay words.
    assert all(isinstance(b, str) and b.startswith("0x") and len(b) >= 10 for b in doc["led_bdf"])
    for pair in doc["led_pattern"].values():
        assert set(pair.values()) <= {"on", "off", "blink"}
    assert doc["led_reg"] == {"pwr": {"addr": "", "mask": ""}, "attn": {"addr": "", "mask": ""}}
    j = kv(sim, host_root, "describe", "config", "led", fmt="json")
    res = j.json()["Result"]
    assert (j.err, res["LedBdf"], res["State"]["Pwr"]["Off"]) == \
        (status, doc["led_bdf"], doc["led_state"]["pwr"]["off"])
    assert requests(sim, "ConfigDescribe") == [{"type": "CT_LED"}, {"type": "CT_LED"}]


def test_deleted_led_config_shows_empty_document(sim, host_root):
    r = kv(sim, host_root, "delete", "config", "led")
    assert (r.code, r.err) == (0, "Delete config successfully.\n")
    assert requests(sim, "ConfigDelete") == [{"type": "CT_LED"}]
    r = kv(sim, host_root, "describe", "config", "led")
    assert "led_bdf: []\n" in r.err and r.err.endswith("special_pattern: {}\n")
    assert 'led_state:\n  pwr:\n    "off": ""\n    "on": ""\n' in r.err


KEY_FILE = "nqn.2023-04.com.x:a, s3cretA\n\n  naa.5000c5 ,s3cretB \r\nnqn.2023-04.com.x:a,s3cretC\n"


def test_key_file_import_then_describe_and_delete(sim, host_root, tmp_path):
    f = tmp_path / "keys.txt"
    f.write_text(KEY_FILE)
    r = kv(sim, host_root, "edit", "config", "sed", "file", str(f))
    assert (r.code, r.out, r.err) == (0, "", "Edit config successfully.\n")
    [req] = requests(sim, "ConfigEdit")
    assert req["type"] == "CT_SED"
    assert req["sed_conf"]["key_map"] == {
        "nqn.2023-04.com.x:a": {"range_key": {"0": KEY_PLACEHOLDER}},
        "naa.5000c5": {"range_key": {"0": KEY_PLACEHOLDER}}}
    r = kv(sim, host_root, "describe", "config", "sed")
    assert r.code == 0
    assert r.out.startswith("Totally 2 SED keys.\nDevice GUIDs:\n    ")
    assert sorted(r.out.splitlines()[2:]) == ["    naa.5000c5", "    nqn.2023-04.com.x:a"]
    r = kv(sim, host_root, "delete", "config", "sed", "naa.5000c5")
    assert (r.code, r.err) == (0, "Delete config successfully.\n")
    assert requests(sim, "ConfigDelete")[-1] == {
        "type": "CT_SED", "sed_req": {"flags": 0, "guid": "naa.5000c5", "range": 0}}
    assert sed_guids(sim, host_root) == ["nqn.2023-04.com.x:a"]
    record = sim.record_path
    assert owner_only(record)
    assert "s3cret" not in record.read_text()


def test_no_keys(sim, host_root):
    r = kv(sim, host_root, "describe", "config", "sed")
    assert (r.code, r.out) == (0, "Totally 0 SED keys.\n")
    r = kv(sim, host_root, "describe", "config", "sed", fmt="json")
    assert r.json()["Result"] == {}


FORMAT_ERROR = "Invalid format in file {f}, line {n}: expected <NQN/WWID>,<KEY> with one comma, found {c}"
GUID_ERROR = ("Invalid GUID in file {f}, line {n}: the identifier must begin with nqn., t10. or "
              "naa.")


@pytest.mark.parametrize("content, message", [
    ("nqn.a,k1\n\nnqn.b,s3cret,more\n", FORMAT_ERROR.format(f="{f}", n=3, c=2)),
    ("nqn.a,k1\ns3cret\n", FORMAT_ERROR.format(f="{f}", n=2, c=0)),
    # An identifier and its key without the comma: the blanks go, and the
    # rest still reads as an identifier; nothing of it is shown.
    ("nqn.2023-04.com.x:a s3cret\n", FORMAT_ERROR.format(f="{f}", n=1, c=0)),
    # Fields swapped: the key stands where the identifier belongs.
    ("s3cret, nqn.2023-04.com.x:a\n", GUID_ERROR.format(f="{f}", n=1)),
    ("nqn.a,k1\neui.0025,s3cret\n", GUID_ERROR.format(f="{f}", n=2)),
    (b"nqn.a,s3cret\xff\n", "Invalid format in file {f}, line 1: not valid UTF-8"),
    (None, "open {f}: no such file or directory"),
])
def test_bad_key_files_send_nothing(sim, host_root, tmp_path, content, message):
    f = tmp_path / "keys.txt"
    if isinstance(content, bytes):
        f.write_bytes(content)
    elif content is not None:
        f.write_text(content)
    r = kv(sim, host_root, "edit", "config", "sed", "file", str(f))
    assert r.code == 3
    assert r.err.startswith(f"Edit config failed: {message.format(f=f)}: {f}\nUsage:\n")
    assert "s3cret" not in r.err + r.out
    assert requests(sim, "ConfigEdit") == []


@linux_only("FIFOs and directories in place of the key file")
def test_key_file_must_be_a_small_regular_file(sim, host_root, tmp_path):
    fifo = tmp_path / "keys.fifo"
    os.mkfifo(fifo)  # no writer: opening it for reading would wait for ever
    big = tmp_path / "big.txt"
    big.write_text("nqn.a,k\n" * ((1 << 20) // 8 + 1))
    cases = [(fifo, "not a regular file"), ("/dev/zero", "not a regular file"),
             (tmp_path, "not a regular file"),
             (big, "larger than 1 MiB, too large for a key file")]
    for path, why in cases:
        r = run(["edit", "config", "sed", "file", str(path), "--daemon-port", str(sim.port)],
                host_root, timeout=10)
        assert r.code == 3, r
        assert r.err.startswith(f"Edit config failed: read {path}: {why}: {path}\nUsage:\n"), r
    assert requests(sim, "ConfigEdit") == []


@pytest.mark.parametrize("verb, args, code, message", [
    ("describe", [], 3, "Requires at least 1 argument(s)"),
    ("describe", ["sedd"], 5, "Unknown config: sedd"),
    ("edit", [], 3, "Requires at least 1 argument(s)"),
    ("edit", ["led", "x.yaml"], 5, "Unknown config:  led"),
    ("edit", ["sed"], 3, "Requires at least 2 argument(s)"),
    ("edit", ["sed", "file"], 3, "Requires exactly 3 argument(s)"),
    ("edit", ["sed", "nqn.a", "key"], 3, "Requires exactly 2 argument(s)"),
    ("edit", ["sed", "eui.0025"], 9, "Invalid GUID: eui.0025"),
    ("delete", [], 3, "Requires at least 1 argument(s)"),
    ("delete", ["led", "extra"], 3, "Requires exactly 1 argument(s)"),
    ("delete", ["sed"], 3, "Requires exactly 2 argument(s)"),
    ("delete", ["sed", "uuid.1"], 3, "Invalid GUID: uuid.1"),
    ("delete", ["kavro"], 3, "Config not found: kavro"),
])
def test_argument_checks_send_nothing(sim, host_root, verb, args, code, message):
    r = kv(sim, host_root, verb, "config", *args)
    assert r.code == code, r
    assert r.err.startswith(f"{verb.capitalize()} config failed: {message}\n")
    assert ("\nUsage:\n" in r.err) == (code == 3)
    assert [c for c in sim.calls() if c["method"].startswith("Config")] == []


def test_key_needs_a_terminal(sim, host_root):
    r = kv(sim, host_root, "edit", "config", "sed", "nqn.a", stdin="s3cret\n")
    assert r.code == 3
    assert r.out == "Enter Key: \n"
    assert r.err.startswith("Edit config failed: Failed to read key\n")
    assert requests(sim, "ConfigEdit") == []


def test_hidden_key_entry(sim, host_root, tmp_path):
    child = spawn(sim, host_root, "edit", "config", "sed", "nqn.2023-04.com.x:b")
    child.expect_exact("Enter Key: ")
    child.send("s3cretX\x7fY\r")
    child.expect_exact("Edit config successfully.")
    assert echoing(child)
    assert finish(child) == 0
    transcript = child.logfile_read.getvalue()
    assert "s3cret" not in transcript
    assert transcript.endswith("Enter Key: \r\nEdit config successfully.\r\n")
    assert requests(sim, "ConfigEdit")[0]["sed_conf"]["key_map"] == {
        "nqn.2023-04.com.x:b": {"range_key": {"0": KEY_PLACEHOLDER}}}
    assert sed_guids(sim, host_root) == ["nqn.2023-04.com.x:b"]


@pytest.mark.parametrize("keys, code, message", [
    ("s3c\x03", 1, "operation canceled"),  # Ctrl-C cancels
    ("s3c\x04", 3, "Failed to read key"),  # Ctrl-D ends the input
])
def test_hidden_key_interrupted_restores_terminal(sim, host_root, keys, code, message):
    child = spawn(sim, host_root, "edit", "config", "sed", "nqn.2023-04.com.x:b")
    child.expect_exact("Enter Key: ")
    child.send(keys)
    child.expect_exact(f"Edit config failed: {message}\r\n")
    assert echoing(child)
    assert finish(child) == code
    transcript = child.logfile_read.getvalue()
    assert "s3c" not in transcript
    assert ("Usage:" in transcript) == (code == 3)
    assert requests(sim, "ConfigEdit") == []


CONTROL_IN_KEY = ("Invalid key: control characters and escape sequences (arrow or function keys) "
                  "are not allowed")


@pytest.mark.parametrize("typed, message", [
    ("s3\x1b[Acr\r", CONTROL_IN_KEY),  # an arrow key between typed characters
    ("s3\x1bOPcr\r", CONTROL_IN_KEY),  # F1
    ("s3\tcr\r", CONTROL_IN_KEY),
    ("s3\x1b\x15\x1b[Bcr\r", CONTROL_IN_KEY),  # Ctrl-U clears the line, not the refusal after it
    ("s3\u009bcr\r", CONTROL_IN_KEY),  # a C1 control (8-bit CSI) in UTF-8
])
def test_hidden_key_with_control_characters_is_refused(sim, host_root, typed, message):
    child = spawn(sim, host_root, "edit", "config", "sed", "nqn.2023-04.com.x:b")
    child.expect_exact("Enter Key: ")
    child.send(typed)
    child.expect_exact(f"Edit config failed: {message}\r\nUsage:")
    assert echoing(child)
    assert finish(child) == 3
    assert "s3" not in child.logfile_read.getvalue()
    assert requests(sim, "ConfigEdit") == []


def test_hidden_key_ctrl_u_starts_afresh_after_an_arrow(sim, host_root):
    child = spawn(sim, host_root, "edit", "config", "sed", "nqn.2023-04.com.x:b")
    child.expect_exact("Enter Key: ")
    child.send("x\x1b[Ay\x15s3cr\u00e9t\r")  # UTF-8 text is fine
    child.expect_exact("Edit config successfully.")
    assert finish(child) == 0
    assert len(requests(sim, "ConfigEdit")) == 1


@pytest.mark.parametrize("typed, sent", [
    ("IMEANTODELETEALL\r", True),
    ("imeantodeleteall\r", False),
    ("IMEANTODELETEALL \r", False),
    ("\r", False),
])
def test_delete_all_confirmation(sim, host_root, tmp_path, typed, sent):
    f = tmp_path / "keys.txt"
    f.write_text("nqn.a,k\n")
    assert kv(sim, host_root, "edit", "config", "sed", "file", str(f)).code == 0
    child = spawn(sim, host_root, "delete", "config", "sed", "all")
    child.expect_exact("Do you really want to delete all SED key?\r\n"
                       "Repeat IMEANTODELETEALL to continue: ")
    child.send(typed)
    if sent:
        child.expect_exact("Delete config successfully.\r\n")
        assert finish(child) == 0
        assert requests(sim, "ConfigDelete") == [
            {"type": "CT_SED", "sed_req": {"flags": 1, "guid": "", "range": 0}}]
        assert sed_guids(sim, host_root) == []
    else:
        child.expect_exact("Delete config failed: Input text does not match IMEANTODELETEALL")
        assert finish(child) == 3
        assert requests(sim, "ConfigDelete") == []
        assert sed_guids(sim, host_root) == ["nqn.a"]


def test_delete_all_from_a_pipe(sim, host_root):
    r = kv(sim, host_root, "delete", "config", "sed", "all", stdin="IMEANTODELETEALL\r\n")
    assert (r.code, r.err) == (0, "Delete config successfully.\n")
    assert r.out == "Do you really want to delete all SED key?\nRepeat IMEANTODELETEALL to continue: "
    r = kv(sim, host_root, "delete", "config", "sed", "all", stdin="")
    assert r.code == 3
    assert len(requests(sim, "ConfigDelete")) == 1
