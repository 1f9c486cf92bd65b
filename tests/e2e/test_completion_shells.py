"""Completion: the request protocol, and the generated scripts in real shells
driven through tmux."""

import shutil
import subprocess
import time
import uuid

import pytest

from kvenv import BUILD, run


@pytest.mark.parametrize("args", [["completion"], ["completion", "powershell"],
                                  ["completion", "bash", "zsh"]])
def test_completion_argument_errors_print_nothing(host_root, args):
    r = run(args, host_root)
    assert (r.code, r.out, r.err) == (2, "", "")


@pytest.mark.parametrize("shell,first_line", [("bash", "# bash completion for kavroctl"),
                                              ("zsh", "#compdef kavroctl"),
                                              ("fish", "# fish completion for kavroctl")])
def test_completion_scripts(host_root, shell, first_line):
    r = run(["completion", shell], host_root)
    assert r.code == 0 and r.err == ""
    assert r.out.splitlines()[0] == first_line


PROTOCOL = [
    (["__complete", "li"], "list\tList RAID component\n:4\n"),
    (["__completeNoDesc", "li"], "list\n:4\n"),
    (["__complete", "list", ""], "drive_group\tList drive groups\nevent\tList events\n"
                                 "nvme_drive\tList NVMe drives\n"
                                 "physical_drive\tList physical drives\n"
                                 "virtual_drive\tList virtual drives\n:4\n"),
    (["__complete", "ls", "nv"], "nvme_drive\tList NVMe drives\n:4\n"),
    (["__complete", "completion", ""], "bash\nzsh\nfish\n:4\n"),
    (["__complete", "completion", "z"], "zsh\n:4\n"),
    (["__complete", "list", "nd", "--f"], "--format\toutput format <default|json>\n:4\n"),
    (["__complete", "list", "nd", "--format", ""], "default\njson\n:4\n"),
    (["__complete", "list", "nd", "--format=j"], "--format=json\n:4\n"),
    (["__complete", "list", "nd", "--bogus", ""], ":1\n"),
    (["__complete", "version", ""], ":0\n"),
]


@pytest.mark.parametrize("args,expected", PROTOCOL)
def test_completion_protocol(host_root, args, expected):
    r = run(args, host_root)
    assert r.code == 0
    assert r.out == expected


def test_completion_lists_flags_with_shorthand(host_root):
    out = run(["__complete", "list", "nd", "-"], host_root).out.splitlines()
    assert "--numa-node\tFilter by numa node" in out
    assert "-n\tFilter by numa node" in out
    assert "-h\thelp for nvme_drive" in out
    assert out[-1] == ":4"


class Tmux:
    """A shell in a detached session of a tmux server of its own (a private
    socket, no configuration file): nothing of a user's tmux, or of a test
    running beside it, can reach it; type keys, read the screen."""

    def __init__(self, shell_cmd, env):
        self.name = "kvtest-" + uuid.uuid4().hex[:8]
        self.tmux = ["tmux", "-L", self.name, "-f", "/dev/null"]
        subprocess.run([*self.tmux, "new-session", "-d", "-s", self.name, "-x", "160", "-y", "40",
                        "env", *[f"{k}={v}" for k, v in env.items()], *shell_cmd], check=True)

    def send(self, *keys):
        subprocess.run([*self.tmux, "send-keys", "-t", self.name, "--", *keys], check=True)

    def screen(self):
        return subprocess.run([*self.tmux, "capture-pane", "-p", "-t", self.name],
                              capture_output=True, text=True, check=True).stdout

    def wait_for(self, text, timeout=8):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            screen = self.screen()
            if text in screen:
                return screen
            time.sleep(0.1)
        raise AssertionError(f"{text!r} not on screen:\n{self.screen()}")

    def wait_for_line(self, text):
        """Waits until the command line reads text, trailing blank included:
        a marker typed after it shows where the cursor stands."""
        self.wait_for(text.rstrip())
        self.send("@")
        self.wait_for(text + "@")
        self.send("BSpace")

    def close(self):
        subprocess.run([*self.tmux, "kill-server"], capture_output=True)


@pytest.fixture
def shell_env(host_root, tmp_path):
    if not shutil.which("tmux"):
        pytest.skip("tmux is not installed")
    home = tmp_path / "home"
    home.mkdir()
    return {"PATH": f"{BUILD}:/usr/bin:/bin", "HOME": str(home), "TERM": "xterm",
            "KAVRO_HOST_ROOT": str(host_root), "PS1": "$ "}


SHELLS = {
    "bash": (["bash", "--norc", "--noprofile"],
             ["source /usr/share/bash-completion/bash_completion",
              "source <(kavroctl completion bash)"]),
    "zsh": (["zsh", "-f"],
            ["PROMPT='$ '; autoload -U compinit; compinit -u", "source <(kavroctl completion zsh)"]),
    "fish": (["fish", "--no-config"],
             ["function fish_prompt; echo '$ '; end", "kavroctl completion fish | source"]),
}


@pytest.mark.parametrize("shell", sorted(SHELLS))
def test_tab_completion_in_real_shell(shell, shell_env):
    if not shutil.which(shell):
        pytest.skip(f"{shell} is not installed")
    cmd, setup = SHELLS[shell]
    t = Tmux(cmd, shell_env)
    try:
        for line in setup:
            t.send(line, "Enter")
        t.send("clear", "Enter")
        time.sleep(0.5)
        # Verb, then noun through an alias, then a flag value.
        t.send("kavroctl li", "Tab")
        t.wait_for_line("kavroctl list ")
        t.send("nv", "Tab")
        t.wait_for_line("kavroctl list nvme_drive ")
        t.send("--form", "Tab")
        t.wait_for_line("kavroctl list nvme_drive --format ")
        t.send("j", "Tab")
        t.wait_for_line("kavroctl list nvme_drive --format json ")
        t.send("C-c")
        # Several candidates are listed.
        t.send("kavroctl completion ", "Tab")
        if shell == "bash":
            t.send("Tab")
        screen = t.wait_for("zsh")
        assert "bash" in screen and "fish" in screen
    finally:
        t.close()
