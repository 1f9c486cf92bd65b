"""The kavro.storage Ansible collection end to end: the collection's example
playbook converges a simulator once, changes nothing the second time or in
check mode, and removes everything in the daemon's order; every module's
documentation renders and the collection builds. What changed is checked
through kavroctl and the calls the simulator recorded."""

import json
import re
import shutil
import subprocess
import tarfile

import pytest

from ansible_play import COLLECTION, EXAMPLE, MODULES, Ansible, ansible_env, changing_calls, layout
from kvenv import Simulator

pytestmark = pytest.mark.skipif(shutil.which("ansible-playbook") is None,
                                reason="ansible-core is not installed (scripts/setup.sh test)")


@pytest.fixture
def sim(tmp_path):
    s = Simulator(tmp_path / "sim", ("--time-scale", "1000000"))
    yield s
    s.stop()


@pytest.fixture
def ansible(tmp_path, sim):
    return Ansible(tmp_path, sim)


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
            "playbooks/storage.yml", "meta/runtime.yml", "LICENSE",
            "changelogs/changelog.yaml"} <= set(names)
    # The licence is named (a file: Vantrel's own has no SPDX identifier).
    assert manifest["collection_info"]["license_file"] == "LICENSE"
    assert manifest["collection_info"]["license"] == []
    assert not [n for n in names if "__pycache__" in n]
