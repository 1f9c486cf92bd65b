"""Running the kavro.storage Ansible collection from the end-to-end suite:
ansible-playbook on localhost (connection local) with the collection found in
the repository, its modules running this build's kavroctl against a
simulator. Shared by test_ansible*.py."""

import json
import os
import re
import subprocess
import sys

from kvenv import KAVROCTL, REPO, ok, run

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
        result = run(list(args) + ["--format", "json"], self.sim.state_dir, port=self.sim.port)
        return ok(result).json()["Result"]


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
