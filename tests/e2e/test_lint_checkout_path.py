"""scripts/lint.sh --tidy from a checkout that itself lives under a folder
named src: header diagnostics must stay limited to the checkout's own
folders, so protoc's generated code in the build tree is not checked."""

import os
import shutil
import subprocess

import pytest

from kvenv import REPO

# A unit that includes the generated protocol header.
UNIT = "src/kvoutput/display_state.cc"


def tracked_files():
    out = subprocess.run(["git", "-C", str(REPO), "ls-files", "-z"], capture_output=True,
                         check=True).stdout
    return [f for f in out.decode().split("\0") if f]


@pytest.mark.skipif(shutil.which("clang-tidy") is None, reason="clang-tidy is not installed")
def test_tidy_in_checkout_under_src_folder(tmp_path):
    checkout = tmp_path / "src" / "kavro"
    for name in tracked_files():
        source = REPO / name
        if not source.is_file():  # deleted in the working tree
            continue
        target = checkout / name
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source, target)
    env = dict(os.environ, KAVRO_TIDY_CACHE=str(tmp_path / "tidy-cache"))
    subprocess.run(["cmake", "-S", ".", "-B", "build", "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release"], cwd=checkout, check=True,
                   capture_output=True)
    proc = subprocess.run(["bash", "scripts/lint.sh", "--tidy", "build", UNIT], cwd=checkout,
                          env=env, capture_output=True, text=True, timeout=600)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert "kavroapi.pb.h" not in proc.stdout + proc.stderr
    assert "clang-tidy: 1 files, 0 with findings" in proc.stdout
