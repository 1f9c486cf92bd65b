"""The kavro.storage Ansible collection against a converged simulator: a
declaration that conflicts with what the host holds fails with a clear
message and touches nothing; a kavroctl failure is reported with kavroctl's
code and message; the facts are the records kavroctl lists."""

import json
import shutil

import pytest

from ansible_play import EXAMPLE, KAVROCTL, Ansible, changing_calls, layout, run_cases
from kvenv import Simulator, free_port

pytestmark = pytest.mark.skipif(shutil.which("ansible-playbook") is None,
                                reason="ansible-core is not installed (scripts/setup.sh test)")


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


