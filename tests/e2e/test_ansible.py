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

from kvenv import KAVROCTL, REPO, Simulator, free_port, ok, run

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
    """The outcome of one ansible-playbook run, with the counts of its recap."""

    def __init__(self, proc):
        self.code = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr
        recap = re.search(r"^localhost\s*:((?:\s+\w+=\d+)+)", self.out, re.M)
        assert recap, self
        counts = dict(item.split("=") for item in recap.group(1).split())
        self.changed = int(counts["changed"])
        self.failed = int(counts["failed"])
        self.ignored = int(counts["ignored"])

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


def cases_playbook(tasks, results_file):
    """A play that runs each task with errors ignored and writes their
    results, in order, to results_file as one JSON list."""
    lines = ["- hosts: localhost", "  gather_facts: false",
             '  environment: "{{ kavro_environment }}"', "  module_defaults:",
             "    group/kavro.storage.all:", '      daemon_port: "{{ kavro_daemon_port }}"',
             '      kavroctl_path: "{{ kavro_kavroctl_path }}"', "  tasks:"]
    for i, task in enumerate(tasks):
        lines += [f"    - kavro.storage.{task}", f"      register: case{i}",
                  "      ignore_errors: true"]
    listed = ", ".join(f"case{i}" for i in range(len(tasks)))
    lines += ["    - ansible.builtin.copy:",
              f'        content: "{{{{ [{listed}] | to_json }}}}"',
              f"        dest: {results_file}"]
    return "\n".join(lines) + "\n"


def run_cases(ansible, tmp_path, tasks):
    """The results of the tasks, each run against the current state."""
    playbook = tmp_path / "cases.yml"
    results_file = tmp_path / "results.json"
    playbook.write_text(cases_playbook(tasks, results_file))
    play = ansible.play(playbook)
    assert play.code == 0 and play.ignored == len(tasks), play
    return json.loads(results_file.read_text())


@pytest.fixture(scope="module")
def converged(tmp_path_factory):
    """A simulator holding the example playbook's layout, shared by the tests
    that must leave it as it is."""
    tmp_path = tmp_path_factory.mktemp("converged")
    s = Simulator(tmp_path / "sim", ("--time-scale", "1000000"))
    a = Ansible(tmp_path, s)
    assert a.play(EXAMPLE).code == 0
    yield a
    s.stop()


CONFLICTS = [
    ("drive_group: {mode: RAID1, pds: [0, 1]}",
     "declared RAID1 on PDs 0, 1, but DG0 (RAID5 on PDs 0, 1, 2) exists: change the "
     "declaration or remove that drive group by hand"),
    ("drive_group: {mode: RAID6, pds: [0, 1, 2], state: absent}",
     "declared RAID6 on PDs 0, 1, 2, but DG0 (RAID5 on PDs 0, 1, 2) exists: change the "
     "declaration or remove that drive group by hand"),
    ("drive_group: {mode: RAID5, pds: [2, 1, 0]}",
     "declared RAID5 on PDs 2, 1, 0, but DG0 (RAID5 on PDs 0, 1, 2) exists: change the "
     "declaration or remove that drive group by hand"),
    ("drive_group: {mode: RAID10, pds: [0, 1, 3, 4]}",
     "declared RAID10 on PDs 0, 1, 3, 4, but DG0 (RAID5 on PDs 0, 1, 2) exists; "
     "DG1 (RAID1 on PDs 3, 4) exists: change the declaration or remove that drive group by hand"),
    ("virtual_drive: {pds: [0, 1, 2], sizes: [100G, 100GiB]}",
     "the drive group of PDs 0, 1, 2: VD1 is 214748364800 bytes, declared 107374182400"),
    ("virtual_drive: {dg_id: 0, sizes: [100G]}",
     "DG0: VD1 (214748364800 bytes) not declared (set prune to delete)"),
    ("virtual_drive: {pds: [0, 1], sizes: [1G]}",
     "no drive group has exactly PDs 0, 1: DG0 (RAID5 on PDs 0, 1, 2)"),
    ("virtual_drive: {dg_id: 3, sizes: [1G]}", "DG3 does not exist"),
    ("physical_drive: {devices: [/dev/nvme5n1, /dev/nvme3n1], state: absent}",
     "PD3 (/dev/nvme3n1) is a member of DG1: remove its virtual drives and the drive group first"),
    ("physical_drive: {devices: [/dev/nvme5]}",
     "/dev/nvme5 names a controller or a range; name each namespace (/dev/nvme0n1) or NQN "
     "so that the PD it becomes can be found again"),
]


def test_conflicting_declaration_fails_without_touching_anything(converged, tmp_path):
    before = layout(converged)
    converged.sim.clear_calls()
    results = run_cases(converged, tmp_path, [task for task, _ in CONFLICTS])
    for (task, message), result in zip(CONFLICTS, results):
        assert result["failed"] and result["msg"] == message, (task, result)
        assert "error_code" not in result, (task, result)
    assert changing_calls(converged.sim) == []
    assert layout(converged) == before


def test_kavroctl_failure_reports_its_code_and_message(converged, tmp_path):
    cases = [
        # the daemon's refusals, passed on with their codes
        ("virtual_drive: {pds: [0, 1, 2], sizes: [100G, 200GiB, 5T]}", 9, None),
        ("drive_group: {mode: RAID5, pds: [9, 10, 11]}", 5, None),
        # kavroctl's own check
        ("physical_drive: {devices: [/dev/nvme9n1]}", 9, "Device does not exist: /dev/nvme9n1"),
        # a bulk command's partial failure names the failed item and its reason
        ("drive_group: {pds: [3, 4], state: absent}", 1001,
         "Failed to delete some DGs. DG1: DG1 has 1 VD(s); delete them first (code 9)"),
        # no daemon on the port
        (f"facts: {{daemon_port: {free_port()}}}", 9, None),
    ]
    before = layout(converged)
    results = run_cases(converged, tmp_path, [task for task, _, _ in cases])
    for (task, code, message), result in zip(cases, results):
        assert result["failed"] and result["error_code"] == code, (task, result)
        assert result["error_message"] and result["msg"].startswith(result["error_message"])
        if message is not None:
            assert result["msg"] == message, (task, result)
        assert result["command"][0] == str(KAVROCTL)
        assert result["command"][-4:-2] == ["--format", "json"]
    assert layout(converged) == before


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


def test_facts_are_the_records_kavroctl_lists(converged, tmp_path):
    playbook = tmp_path / "facts.yml"
    playbook.write_text(FACTS_PLAY)
    facts_file = tmp_path / "facts.json"
    play = converged.play(playbook, facts_file=str(facts_file))
    assert play.code == 0 and play.changed == 1, play  # the copy
    facts = json.loads(facts_file.read_text())
    for key, noun in [("physical_drives", "physical_drive"), ("drive_groups", "drive_group"),
                      ("virtual_drives", "virtual_drive"), ("nvme_drives", "nvme_drive")]:
        assert facts[key] == converged.kavroctl("list", noun), key
    version = converged.kavroctl("version")
    assert facts["version"] == version
    assert facts["daemon_version"] == version["KavroServerVersion"] != ""
    assert (len(facts["physical_drives"]), len(facts["drive_groups"]),
            len(facts["virtual_drives"]), len(facts["nvme_drives"])) == (5, 2, 3, 3)


def test_ansible_doc_renders_every_module(tmp_path):
    proc = subprocess.run(["ansible-doc", *[f"kavro.storage.{m}" for m in MODULES]],
                          capture_output=True, text=True, env=ansible_env(tmp_path), timeout=300)
    assert proc.returncode == 0 and proc.stderr == "", proc
    pages = re.split(r"^> ", proc.stdout, flags=re.M)[1:]
    assert [p.split()[0] for p in pages] == [f"KAVRO.STORAGE.{m.upper()}" for m in MODULES]
    for page in pages:
        assert "daemon_port" in page and "kavroctl_path" in page, page
        assert "EXAMPLES:" in page and "RETURN VALUES:" in page, page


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
