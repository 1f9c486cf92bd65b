"""scripts/package.sh in a fresh clone of this repository: with no build
directory at all, it configures, builds what the packages hold and packs
them (the Cockpit page's npm packages installed from the lock file too). The clone is of the committed HEAD; its compilations come out of the
shared ccache (keyed by content, paths relative to the source tree), so what
this costs is mostly configuring and linking."""

import os
import shutil
import subprocess

import pytest

from kvenv import REPO

pytestmark = pytest.mark.skipif(shutil.which("dpkg-shlibdeps") is None,
                                reason="dpkg-dev is not installed")


def contents(deb):
    """The paths a package installs, without the version-dated changelog's bytes."""
    listing = subprocess.run(["dpkg-deb", "-c", str(deb)], capture_output=True, text=True,
                             check=True).stdout
    return sorted(line.split()[-1] for line in listing.splitlines()
                  if not line.startswith("d"))


def test_package_sh_builds_and_packs_from_a_fresh_clone(tmp_path):
    clone = tmp_path / "clone"
    subprocess.run(["git", "clone", "-q", "--no-hardlinks", str(REPO), str(clone)], check=True)
    assert not (clone / "build").exists()
    env = dict(os.environ, KAVRO_JOBS=os.environ.get("KAVRO_JOBS", "2"))
    for name in ("KAVRO_BUILD_DIR", "KAVRO_PACKAGE_PREBUILT"):
        env.pop(name, None)
    proc = subprocess.run([str(clone / "scripts/package.sh")], cwd=clone, env=env,
                          capture_output=True, text=True, timeout=1500)
    assert proc.returncode == 0, proc.stdout[-4000:] + proc.stderr[-4000:]
    out = clone / "build/packages"
    debs = {p.name.split("_")[0]: p for p in out.glob("*.deb")}
    assert sorted(debs) == ["cockpit-kavro", "kavro-sim", "kavroctl"], list(out.iterdir())
    # Everything the install rules name is there, the monitoring programs and
    # kavro-eventd included.
    client = contents(debs["kavroctl"])
    for path in ["./usr/bin/kavroctl", "./usr/bin/kavro-metrics",
                 "./usr/lib/nagios/plugins/check_kavro", "./usr/share/man/man1/kavroctl.1.gz",
                 "./usr/share/man/man1/kavro-metrics.1.gz",
                 "./usr/share/man/man1/check_kavro.1.gz",
                 "./lib/systemd/system/kavro-metrics.timer", "./usr/bin/kavro-eventd",
                 "./usr/share/man/man8/kavro-eventd.8.gz",
                 "./lib/systemd/system/kavro-eventd.service"]:
        assert path in client, path
    assert "./opt/vantrel/bin/kavro_server" in contents(debs["kavro-sim"])
    assert sorted(proc.stdout.strip().splitlines()[-3:]) == sorted(str(d) for d in debs.values())
