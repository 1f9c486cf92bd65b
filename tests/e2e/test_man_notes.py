"""The man-page generator reads one notes file per command from docs/man and
refuses to write pages when a command's file is missing or malformed, or a file
belongs to no command: the build then fails naming the command or the file."""

import shutil
import subprocess

import pytest

from kvenv import BUILD, REPO

NOTES = REPO / "docs" / "man"


def generate(notes_dir, out_dir):
    return subprocess.run([str(BUILD / "kavro_manpage"), str(out_dir), str(REPO / "docs" / "json"),
                           str(notes_dir), "1.0", "2027-01-01"], capture_output=True, text=True,
                          timeout=60)


@pytest.fixture
def notes(tmp_path):
    copy = tmp_path / "notes dir"
    shutil.copytree(NOTES, copy)
    return copy


def test_the_notes_in_the_tree_make_one_page_per_command(notes, tmp_path):
    proc = generate(notes, tmp_path / "out")
    assert (proc.returncode, proc.stderr) == (0, "")
    pages = sorted(p.name for p in (tmp_path / "out").iterdir())
    assert len(pages) == len(list(NOTES.glob("*.md")))  # every notes file but shared.md, and kavroctl.1
    page = (tmp_path / "out" / "kavroctl-delete-physical_drive.1").read_text()
    # A shared sentence is put in place of its {{name}}.
    assert "{{" not in page and "The command sends its request to the management daemon" in page


def drop(name):
    def change(d):
        (d / name).unlink()
    return change


def rewrite(name, old, new):
    def change(d):
        text = (d / name).read_text()
        assert old in text
        (d / name).write_text(text.replace(old, new, 1))
    return change


def add(name, text):
    def change(d):
        (d / name).write_text(text)
    return change


FAULTS = [
    (drop("list-event.md"), 'no notes for "list event": {d}/list-event.md cannot be read'),
    (drop("version.md"), 'no notes for "version": {d}/version.md cannot be read'),
    (drop("shared.md"), "{d}/shared.md: cannot be read"),
    (rewrite("list-event.md", "# kavroctl list event", "# kavroctl list events"),
     'no notes for "list event": {d}/list-event.md does not begin with # kavroctl list event'),
    (rewrite("delete-event.md", "{{daemon-only}}", "{{daemon_only}}"),
     'no notes for "delete event": {d}/delete-event.md names {{{{daemon_only}}}}, '
     "which shared.md does not hold"),
    (rewrite("version.md", "## See also", "## Related"),
     'no notes for "version": {d}/version.md has an unknown section "Related"'),
    (rewrite("update-mount_dependency.md", "- `/etc/fstab`: file", "- /etc/fstab: file"),
     'no notes for "update mount_dependency": {d}/update-mount_dependency.md has a file item '
     "not of the form - `PATH`: what"),
    (rewrite("completion.md", "```sh", "```"),
     'no notes for "completion": {d}/completion.md has text outside the ```sh block of Examples'),
    (add("list-everything.md", "# kavroctl list everything\n"),
     "list-everything.md in the notes folder belongs to no command"),
]


@pytest.mark.parametrize("change,message", FAULTS)
def test_a_missing_or_malformed_notes_file_fails_naming_it(notes, tmp_path, change, message):
    change(notes)
    proc = generate(notes, tmp_path / "out")
    assert proc.returncode == 1
    assert proc.stderr == "kavro_manpage: " + message.format(d=notes) + "\n"
