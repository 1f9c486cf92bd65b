"""The kavro.storage collection as ansible-test sees it, offline: the module
validator (ansible-test's validate-modules, run directly from ansible-core's
files with Debian's python3-voluptuous, as ansible-test runs it but without
its downloads) finds nothing beyond the entries of the collection's own
tests/sanity ignore file, and the collection's unit tests (tests/unit, where
ansible-test units looks) pass with the collection importable by its
ansible_collections name."""

import json
import os
import pathlib
import re
import subprocess

import pytest

from kvenv import REPO

COLLECTIONS_ROOT = REPO / "ansible"
COLLECTION = COLLECTIONS_ROOT / "ansible_collections" / "kavro" / "storage"
PYTHON = "/usr/bin/python3"


def ansible_test_dir():
    proc = subprocess.run([PYTHON, "-c", "import ansible_test, os; "
                           "print(os.path.dirname(ansible_test.__file__))"],
                          capture_output=True, text=True)
    return pathlib.Path(proc.stdout.strip()) if proc.returncode == 0 else None


def validator():
    base = ansible_test_dir()
    script = base / "_util/controller/sanity/validate-modules/validate.py" if base else None
    return script if script and script.is_file() else None


def ansible_version():
    proc = subprocess.run([PYTHON, "-c", "import ansible; print(ansible.__version__)"],
                          capture_output=True, text=True, check=True)
    return ".".join(proc.stdout.strip().split(".")[:2])


def has_voluptuous():
    return subprocess.run([PYTHON, "-c", "import voluptuous"], capture_output=True).returncode == 0


@pytest.mark.skipif(validator() is None or not has_voluptuous(),
                    reason="needs ansible-core's ansible-test files and python3-voluptuous")
def test_module_validator_finds_nothing_but_the_ignored(tmp_path):
    modules = sorted(str(p.relative_to(COLLECTION)) for p in
                     (COLLECTION / "plugins/modules").glob("*.py"))
    galaxy = (COLLECTION / "galaxy.yml").read_text()
    version = re.search(r"^version: (\S+)$", galaxy, re.M)[1]
    env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=str(COLLECTIONS_ROOT),
               HOME=str(tmp_path), ANSIBLE_LOCAL_TEMP=str(tmp_path / "tmp"))
    proc = subprocess.run(
        [PYTHON, str(validator()), "--format", "json", "--arg-spec",
         "--collection", "ansible_collections/kavro/storage",
         "--collection-version", version, *modules],
        cwd=COLLECTION, env=env, capture_output=True, text=True, timeout=300)
    # 3: findings reported; anything else on standard error is a crash.
    assert proc.returncode in (0, 3) and proc.stderr == "", proc.stderr
    found = {(path, f"validate-modules:{e['code']}")
             for path, result in json.loads(proc.stdout).items() for e in result["errors"]}
    # The ignore file of this ansible-core version, in ansible-test's format:
    # "<path> <test>:<code>", then the reason.
    ignore_file = COLLECTION / f"tests/sanity/ignore-{ansible_version()}.txt"
    ignored = set()
    if ignore_file.exists():
        for line in ignore_file.read_text().splitlines():
            path, code, *reason = line.split()
            assert reason and reason[0] == "#", f"no reason given: {line}"
            ignored.add((path, code))
    assert found - ignored == set(), proc.stdout
    # An entry nothing needs any more is an error for ansible-test too.
    assert ignored - found == set()
    assert {code for _, code in ignored} <= {"validate-modules:missing-gplv3-license"}


def test_collection_unit_tests_pass_where_ansible_test_looks():
    units = COLLECTION / "tests/unit"
    assert list(units.rglob("test_*.py"))
    env = dict(os.environ, PYTHONPATH=str(COLLECTIONS_ROOT))
    proc = subprocess.run([PYTHON, "-m", "pytest", "-q", "-p", "no:cacheprovider", str(units)],
                          cwd=COLLECTIONS_ROOT, env=env, capture_output=True, text=True,
                          timeout=300)
    # 5 would be "no tests collected".
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert re.search(r"^\d+ passed", proc.stdout.splitlines()[-1]), proc.stdout


def test_changelog_names_the_current_version_and_every_module():
    galaxy = (COLLECTION / "galaxy.yml").read_text()
    version = re.search(r"^version: (\S+)$", galaxy, re.M)[1]
    changelog = (COLLECTION / "changelogs/changelog.yaml").read_text()
    assert re.search(rf"^  {re.escape(version)}:$", changelog, re.M), changelog
    for module in (COLLECTION / "plugins/modules").glob("*.py"):
        short = re.search(r"^short_description: (.*)$", module.read_text(), re.M)[1]
        assert f"description: {short}\n        name: {module.stem}\n" in changelog, module.stem
