"""The terminal prompts in a real pseudo-terminal, through the prompt_demo
program: five options, three per page, then a yes/no question (default no).

The binary is $PROMPT_DEMO, else prompt_demo in $KAVRO_BUILD_DIR (default:
build/ under the project root).
"""
import io
import os
import signal
import subprocess
import termios
from pathlib import Path

import pexpect
import pytest

ROOT = Path(__file__).resolve().parents[2]
DOWN, UP = "\x1b[B", "\x1b[A"
HIDE_CURSOR, SHOW_CURSOR = "\x1b[?25l", "\x1b[?25h"


@pytest.fixture(scope="module")
def demo():
    path = os.environ.get("PROMPT_DEMO") or str(
        Path(os.environ.get("KAVRO_BUILD_DIR", ROOT / "build")) / "prompt_demo")
    if not os.access(path, os.X_OK):
        pytest.fail(f"prompt_demo not built: {path}")
    return path


def spawn(demo, cols=80, question="? Choose one or more items:"):
    child = pexpect.spawn(demo, encoding="utf-8", timeout=5, dimensions=(24, cols),
                          env={**os.environ, "TERM": "xterm"})
    child.logfile_read = io.StringIO()  # the whole transcript, escapes included
    # Keys go only after the first frame: until then the terminal is still in
    # line mode and Ctrl-C would be a signal rather than a key.
    child.expect_exact(question)
    return child


def finish(child):
    child.expect(pexpect.EOF)
    child.close()
    return child.exitstatus


@pytest.mark.parametrize("keys, summary, selected", [
    (" " + DOWN + DOWN + " \r", "Alpha; Charlie", "Alpha,Charlie"),
    # k on the first row wraps to the last; the window scrolls to show it.
    (" k \r", "Alpha; Echo", "Alpha,Echo"),
    ("jjj " + UP + UP + " \r", "Bravo; Delta", "Bravo,Delta"),
    # Space twice unticks again.
    ("  j \r", "Bravo", "Bravo"),
])
def test_select_then_confirm_yes(demo, keys, summary, selected):
    child = spawn(demo)
    child.send(keys)
    child.expect_exact("? Choose one or more items: " + summary + "\r\n")
    child.expect_exact("selected: " + selected + "\r\n")
    child.expect_exact("? Go ahead now? (y/N) ")
    child.send("y\r")
    child.expect_exact("? Go ahead now? Yes\r\n")
    child.expect_exact("confirmed: yes\r\n")
    child.expect_exact("terminal mode: restored\r\n")
    assert finish(child) == 0


def test_list_scrolls_by_page(demo):
    child = spawn(demo)
    child.expect_exact("(1-3 of 5)")
    child.send("jjj")
    # Moving past the third row scrolls by one, not by a page.
    child.expect_exact("(2-4 of 5)")
    child.send("j")
    child.expect_exact("> [ ] Echo")
    child.expect_exact("(3-5 of 5)")
    child.send(" \r")
    child.expect_exact("selected: Echo\r\n")
    child.send("n\r")
    assert finish(child) == 1


@pytest.mark.parametrize("answers, shown, status", [
    ("\r", "No", 1),  # Enter takes the default
    ("n\r", "No", 1),
    ("YES\r", "Yes", 0),
    ("maybe\rY\r", "Yes", 0),
])
def test_confirm_answers(demo, answers, shown, status):
    child = spawn(demo)
    child.send(" \r")
    child.expect_exact("? Go ahead now? (y/N) ")
    child.send(answers)
    if "maybe" in answers:
        child.expect_exact('"maybe" is not an answer, please type y or n')
    child.expect_exact("? Go ahead now? " + shown + "\r\n")
    child.expect_exact("confirmed: " + shown.lower() + "\r\n")
    assert finish(child) == status


def test_nothing_selected_asks_no_confirmation(demo):
    child = spawn(demo)
    child.send("\r")
    child.expect_exact("? Choose one or more items: (none)\r\n")
    child.expect_exact("selected: none\r\n")
    child.expect_exact("terminal mode: restored\r\n")
    output = child.before
    assert finish(child) == 1
    assert "Go ahead" not in output


@pytest.mark.parametrize("at_confirm, key, message", [
    (False, "\x03", "interrupt (interrupted)"),
    (True, "\x03", "interrupt (interrupted)"),
    (False, "\x04", "end of input"),
    (True, "\x04", "end of input"),
])
def test_interrupt_and_end_of_input(demo, at_confirm, key, message):
    child = spawn(demo)
    if at_confirm:
        child.send(" \r")
        child.expect_exact("? Go ahead now? (y/N) ")
    else:
        child.send("j ")  # a tick made before the key must not become an answer
    child.send(key)
    child.expect_exact("prompt_demo: " + message + "\r\n")
    assert "selected:" not in child.before or at_confirm
    child.expect_exact("terminal mode: restored\r\n")
    assert finish(child) == 2


def test_cursor_hidden_in_list_and_shown_again(demo):
    child = spawn(demo)
    child.send("\x03")
    assert finish(child) == 2
    seen = child.logfile_read.getvalue()
    assert seen.startswith(HIDE_CURSOR)
    assert seen.rindex(SHOW_CURSOR) > seen.rindex("? Choose one or more items:")


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP])
def test_fatal_signal_restores_terminal(demo, sig):
    child = spawn(demo)
    assert not termios.tcgetattr(child.child_fd)[3] & termios.ICANON  # raw while asking
    child.kill(sig)
    child.expect(pexpect.EOF)
    lflag = termios.tcgetattr(child.child_fd)[3]
    assert lflag & termios.ICANON and lflag & termios.ECHO and lflag & termios.ISIG
    assert SHOW_CURSOR in child.before
    child.close()
    assert child.signalstatus == sig  # still ended by the signal


def test_narrow_terminal_truncates_lines(demo):
    child = spawn(demo, cols=20, question="? Choose one or ...\r\n")
    child.expect_exact("  (1-3 of 5) [up...")
    child.send("\x03")
    assert finish(child) == 2


@pytest.mark.parametrize("stdin", ["devnull", "open pipe"])
def test_stdin_not_a_terminal_fails_at_once(demo, stdin):
    proc = subprocess.Popen([demo],
                            stdin=subprocess.DEVNULL if stdin == "devnull" else subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        # An open pipe with nothing in it hangs a prompt that tries to read.
        rc = proc.wait(timeout=5)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert rc == 2
    assert proc.stderr.read() == "prompt_demo: standard input is not a terminal\n"
    assert proc.stdout.read() == ""
    if proc.stdin:
        proc.stdin.close()
