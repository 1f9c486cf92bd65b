"""The kavro.storage Ansible collection end to end: ansible-playbook against
localhost (connection local) runs the collection's modules, which run this
build's kavroctl against a simulator on a free port. The example playbook of
the collection is the declaration under test; what changed is checked through
kavroctl and the calls the simulator recorded."""

import json
import os
import re
import shutil
import subprocess
import sys
import tarfile

import pytest

from kvenv import KAVROCTL, REPO, Simulator, ok, run

pytestmark = pytest.mark.skipif(shutil.which("ansible-playbook") is None,
                                reason="ansible-core is not installed (scripts/setup.sh test)")

COLLECTIONS = REPO / "ansible"
COLLECTION = COLLECTIONS / "ansible_collections" / "kavro" / "storage"
EXAMPLE = COLLECTION / "playbooks" / "storage.yml"
MODULES = sorted(p.stem for p in (COLLECTION / "plugins" / "modules").glob("*.py"))

# Daemon methods that change something; a run that should change nothing
# sends none of them.
READ_ONLY = re.compile(r"^(Ping|Version|.*List.*|.*Describe.*|.*Get.*)$")


def ansible_env(tmp_path):
    env = dict(os.environ)
    env.update({
        "ANSIBLE_COLLECTIONS_PATH": str(COLLECTIONS),
        "ANSIBLE_HOME": str(tmp_path / "ansible-home"),
        "ANSIBLE_LOCAL_TEMP": str(tmp_path / "ansible-tmp"),
        "ANSIBLE_REMOTE_TEMP": str(tmp_path / "ansible-tmp"),
        "ANSIBLE_NOCOLOR": "1",
        "ANSIBLE_RETRY_FILES_ENABLED": "0",
        "ANSIBLE_PYTHON_INTERPRETER": sys.executable,
        "ANSIBLE_DEPRECATION_WARNINGS": "0",
    })
    return env


class Play:
    """The outcome of one ansible-playbook run."""

    def __init__(self, proc):
        self.code = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr
        recap = re.search(r"localhost\s*:\s*ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+"
                          r"failed=(\d+)", self.out)
        assert recap, self
        self.ok, self.changed, _, self.failed = (int(n) for n in recap.groups())

    def failure(self):
        """The result of the failed task, as the default callback prints it."""
        match = re.search(r"FAILED! => (\{.*?\n\})\n", self.out, re.S)
        assert match, self
        return json.loads(match.group(1))

    def __repr__(self):
        return f"<exit {self.code}\nstdout:\n{self.out}\nstderr:\n{self.err}>"


class Ansible:
    """ansible-playbook on localhost against one simulator."""

    def __init__(self, tmp_path, sim):
        self.tmp_path = tmp_path
        self.sim = sim
        self.env = ansible_env(tmp_path)

    def play(self, playbook, *options, **extra_vars):
        variables = {
            "kavro_hosts": "localhost",
            "kavro_daemon_port": self.sim.port,
            "kavro_kavroctl_path": str(KAVROCTL),
            "kavro_environment": {"KAVRO_HOST_ROOT": str(self.sim.state_dir)},
        }
        variables.update(extra_vars)
        vars_file = self.tmp_path / "vars.json"
        vars_file.write_text(json.dumps(variables))
        proc = subprocess.run(
            ["ansible-playbook", "-i", "localhost,", "-c", "local", "-e", f"@{vars_file}",
             str(playbook), *options],
            capture_output=True, text=True, env=self.env, timeout=300)
        return Play(proc)

    def kavroctl(self, *args):
        return ok(run(list(args) + ["--format", "json"], self.sim.state_dir, port=self.sim.port)).json()["Result"]


@pytest.fixture
def sim(tmp_path):
    s = Simulator(tmp_path / "sim", ("--time-scale", "1000000"))
    yield s
    s.stop()


@pytest.fixture
def ansible(tmp_path, sim):
    return Ansible(tmp_path, sim)


def changing_calls(sim):
    return [c["method"] for c in sim.calls() if not READ_ONLY.match(c["method"])]


def layout(ansible):
    """PD devices, DGs with their members and VD sizes, as kavroctl lists them."""
    pds = {pd["Devpath"]: pd["PdId"] for pd in ansible.kavroctl("list", "physical_drive") or []}
    groups = {}
    for group in ansible.kavroctl("list", "drive_group") or []:
        described = ansible.kavroctl("describe", "drive_group", str(group["DgId"]))
        groups[group["DgId"]] = (described["Mode"], described["PdIds"],
                                 described["Attrs"]["rebuild_speed"])
    vds = [(vd["DgId"], vd["VdId"], vd["Size"])
           for vd in ansible.kavroctl("list", "virtual_drive") or []]
    return pds, groups, sorted(vds)


def test_example_playbook_converges_once_and_removes_in_order(ansible, sim):
    first = ansible.play(EXAMPLE)
    assert first.code == 0 and first.changed == 3, first  # PDs, DGs (loop), VDs (loop)
    pds, groups, vds = layout(ansible)
    assert pds == {f"/dev/nvme{i}n1": i for i in range(5)}
    assert groups == {0: ("RAID5", [0, 1, 2], "high"), 1: ("RAID1", [3, 4], "normal")}
    dg1_capacity = next(g["Capacity"] for g in ansible.kavroctl("list", "drive_group")
                        if g["DgId"] == 1)
    # sizes rounded up to whole 4 KiB blocks; "rest" took all of DG1
    assert vds == [(0, 0, 100_000_002_048), (0, 1, 200 * 2 ** 30), (1, 0, dg1_capacity)]

    sim.clear_calls()
    second = ansible.play(EXAMPLE)
    assert second.code == 0 and second.changed == 0, second
    assert changing_calls(sim) == []
    checked = ansible.play(EXAMPLE, "--check", "--diff")
    assert checked.code == 0 and checked.changed == 0, checked
    assert changing_calls(sim) == []

    sim.clear_calls()
    removed = ansible.play(EXAMPLE, kavro_state="absent")
    assert removed.code == 0 and removed.changed == 3, removed
    assert changing_calls(sim) == ["VirtualDriveDelete", "VirtualDriveDelete",
                                   "DriveGroupDelete", "DriveGroupDelete", "PhysicalDriveDelete"]
    assert layout(ansible) == ({}, {}, [])
    again = ansible.play(EXAMPLE, kavro_state="absent")
    assert again.code == 0 and again.changed == 0, again


def test_check_mode_on_a_fresh_daemon_changes_nothing(ansible, sim):
    play = ansible.play(EXAMPLE, "--check", "--diff")
    assert play.code == 0 and play.changed == 3, play
    assert changing_calls(sim) == []
    assert layout(ansible) == ({}, {}, [])
    # the diff shows what would be made
    assert '"mode": "RAID5"' in play.out and '"size": 214748364800' in play.out, play


CONFLICT_PLAY = """
- hosts: localhost
  gather_facts: false
  environment: "{{ kavro_environment }}"
  module_defaults:
    group/kavro.storage.all:
      daemon_port: "{{ kavro_daemon_port }}"
      kavroctl_path: "{{ kavro_kavroctl_path }}"
  tasks:
    - kavro.storage.%s
"""


@pytest.mark.parametrize("task,message", [
    ("drive_group: {mode: RAID1, pds: [0, 1]}",
     "declared RAID1 on PDs 0, 1, but DG0 (RAID5 on PDs 0, 1, 2) exists: change the "
     "declaration or remove that drive group by hand"),
    ("drive_group: {mode: RAID6, pds: [0, 1, 2], state: absent}",
     "declared RAID6 on PDs 0, 1, 2, but DG0 (RAID5 on PDs 0, 1, 2) exists"),
    ("drive_group: {mode: RAID5, pds: [2, 1, 0]}",
     "declared RAID5 on PDs 2, 1, 0, but DG0 (RAID5 on PDs 0, 1, 2) exists"),
    ("virtual_drive: {pds: [0, 1, 2], sizes: [100G, 100GiB]}",
     "the drive group of PDs 0, 1, 2: VD1 is 214748364800 bytes, declared 107374182400"),
    ("virtual_drive: {dg_id: 0, sizes: [100G]}",
     "DG0: VD1 (214748364800 bytes) not declared (set prune to delete)"),
    ("virtual_drive: {pds: [0, 1], sizes: [1G]}",
     "no drive group has exactly PDs 0, 1: DG0 (RAID5 on PDs 0, 1, 2)"),
    ("physical_drive: {devices: [/dev/nvme5n1, /dev/nvme3n1], state: absent}",
     "PD3 (/dev/nvme3n1) is a member of DG1: remove its virtual drives and the drive group first"),
])
def test_conflicting_declaration_fails_without_touching_anything(ansible, sim, tmp_path, task,
                                                                 message):
    assert ansible.play(EXAMPLE).code == 0
    before = layout(ansible)
    sim.clear_calls()
    playbook = tmp_path / "conflict.yml"
    playbook.write_text(CONFLICT_PLAY % task)
    play = ansible.play(playbook)
    assert play.code == 2 and play.failed == 1, play
    assert play.failure()["msg"] == message
    assert changing_calls(sim) == []
    assert layout(ansible) == before


@pytest.mark.parametrize("task,code,message", [
    # the daemon's refusal, passed on with its code
    ("virtual_drive: {pds: [0, 1, 2], sizes: [100G, 200GiB, 5T]}", 9, None),
    ("drive_group: {mode: RAID5, pds: [9, 10, 11]}", 5, None),
    ("physical_drive: {devices: [/dev/nvme9n1]}", 9, "Device does not exist: /dev/nvme9n1"),
    # a bulk command's partial failure names the failed item
    ("drive_group: {pds: [3, 4], state: absent}", 1001, "Failed to delete some DGs. DG1: "),
])
def test_kavroctl_failure_reports_its_code_and_message(ansible, sim, tmp_path, task, code,
                                                       message):
    assert ansible.play(EXAMPLE).code == 0
    playbook = tmp_path / "fails.yml"
    playbook.write_text(CONFLICT_PLAY % task)
    play = ansible.play(playbook)
    assert play.code == 2, play
    failure = play.failure()
    assert failure["error_code"] == code, failure
    if message is not None:
        assert failure["msg"].startswith(message), failure
    assert failure["msg"].startswith(failure["error_message"])


def test_no_daemon_on_the_port_fails_with_kavroctl_message(ansible, sim, tmp_path):
    playbook = tmp_path / "facts.yml"
    playbook.write_text(CONFLICT_PLAY % "facts:")
    sim.stop()
    play = ansible.play(playbook)
    assert play.code == 2, play
    failure = play.failure()
    assert failure["error_code"] == 9 and failure["msg"], failure
    assert failure["command"][-2:] == ["--daemon-port", str(sim.port)]


FACTS_PLAY = """
- hosts: localhost
  gather_facts: false
  environment: "{{ kavro_environment }}"
  tasks:
    - kavro.storage.facts:
        daemon_port: "{{ kavro_daemon_port }}"
        kavroctl_path: "{{ kavro_kavroctl_path }}"
    - ansible.builtin.copy:
        content: "{{ ansible_facts.kavro | to_json }}"
        dest: "{{ facts_file }}"
"""


def test_facts_are_the_records_kavroctl_lists(ansible, sim, tmp_path):
    assert ansible.play(EXAMPLE).code == 0
    playbook = tmp_path / "facts.yml"
    playbook.write_text(FACTS_PLAY)
    facts_file = tmp_path / "facts.json"
    play = ansible.play(playbook, facts_file=str(facts_file))
    assert play.code == 0 and play.changed == 1, play  # the copy
    facts = json.loads(facts_file.read_text())
    assert facts["physical_drives"] == ansible.kavroctl("list", "physical_drive")
    assert facts["drive_groups"] == ansible.kavroctl("list", "drive_group")
    assert facts["virtual_drives"] == ansible.kavroctl("list", "virtual_drive")
    assert facts["nvme_drives"] == ansible.kavroctl("list", "nvme_drive")
    version = ansible.kavroctl("version")
    assert facts["version"] == version
    assert facts["daemon_version"] == version["KavroServerVersion"] != ""
    assert len(facts["virtual_drives"]) == 3


@pytest.mark.parametrize("module", MODULES)
def test_ansible_doc_renders(module, tmp_path):
    proc = subprocess.run(["ansible-doc", f"kavro.storage.{module}"], capture_output=True,
                          text=True, env=ansible_env(tmp_path), timeout=120)
    assert proc.returncode == 0 and proc.stderr == "", proc
    assert f"KAVRO.STORAGE.{module.upper()}" in proc.stdout
    assert "daemon_port" in proc.stdout and "EXAMPLES:" in proc.stdout
    assert "RETURN VALUES:" in proc.stdout


def test_collection_builds(tmp_path):
    proc = subprocess.run(["ansible-galaxy", "collection", "build", str(COLLECTION),
                           "--output-path", str(tmp_path)],
                          capture_output=True, text=True, env=ansible_env(tmp_path), timeout=120)
    assert proc.returncode == 0, proc
    with tarfile.open(tmp_path / "kavro-storage-1.0.0.tar.gz") as tar:
        names = tar.getnames()
        manifest = json.load(tar.extractfile("MANIFEST.json"))
    assert manifest["collection_info"]["namespace"] == "kavro"
    assert manifest["collection_info"]["name"] == "storage"
    for module in MODULES:
        assert f"plugins/modules/{module}.py" in names
    assert {"plugins/module_utils/plan.py", "plugins/module_utils/kavroctl.py",
            "playbooks/storage.yml", "meta/runtime.yml"} <= set(names)
    assert not [n for n in names if "__pycache__" in n]
