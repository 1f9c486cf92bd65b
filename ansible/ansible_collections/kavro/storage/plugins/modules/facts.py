#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: facts
short_description: Gather the drives, drive groups and virtual drives as facts
description:
  - Sets C(ansible_facts.kavro) from C(kavroctl --format json) on the managed host,
    that is the records of C(kavroctl list physical_drive), C(list drive_group),
    C(list virtual_drive) and C(list nvme_drive) exactly as kavroctl prints them,
    and the versions C(kavroctl version) reports.
  - Changes nothing.
version_added: "1.0.0"
author:
  - Vantrel storage team (!UNKNOWN)
options: {}
extends_documentation_fragment:
  - kavro.storage.kavroctl
attributes:
  check_mode:
    description: Can run in check mode and report what would change, without changing it.
    support: full
  diff_mode:
    description: Changes nothing, so has no diff to show.
    support: none
  facts:
    description: Sets C(ansible_facts.kavro).
    support: full
seealso:
  - module: kavro.storage.physical_drive
"""

EXAMPLES = r"""
- name: Read the storage configuration
  kavro.storage.facts:

- name: Degraded drive groups
  ansible.builtin.debug:
    msg: "{{ ansible_facts.kavro.drive_groups | selectattr('State', 'match', '(PARTIALLY_)?DEGRADED') | list }}"

- name: The daemon's version
  ansible.builtin.debug:
    msg: "{{ ansible_facts.kavro.version.KavroServerVersion }}"
"""

RETURN = r"""
ansible_facts:
  description: Facts added to the host.
  returned: always
  type: dict
  contains:
    kavro:
      description: The storage configuration as kavroctl prints it.
      returned: always
      type: dict
      contains:
        physical_drives:
          description: Records of C(kavroctl list physical_drive --format json).
          returned: always
          type: list
          elements: dict
        drive_groups:
          description: Records of C(kavroctl list drive_group --format json).
          returned: always
          type: list
          elements: dict
        virtual_drives:
          description: Records of C(kavroctl list virtual_drive --format json).
          returned: always
          type: list
          elements: dict
        nvme_drives:
          description:
            - Records of C(kavroctl list nvme_drive --format json), the drives that
              are no PD yet.
          returned: always
          type: list
          elements: dict
        version:
          description:
            - The record of C(kavroctl version --format json)
              (KavroCtlVersion, KavroServerVersion, KavroKernelDriverVersion).
          returned: always
          type: dict
        daemon_version:
          description: The daemon's version (KavroServerVersion of I(version)).
          returned: always
          type: str
          sample: 1.4.0
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kavro.storage.plugins.module_utils.args import module_kwargs
from ansible_collections.kavro.storage.plugins.module_utils.kavroctl import run_module


def gather(kavroctl):
    # The lists first: they check that the daemon answers, and fail with
    # kavroctl's own word for it when it does not.
    facts = dict(
        physical_drives=kavroctl.list("physical_drive"),
        drive_groups=kavroctl.list("drive_group"),
        virtual_drives=kavroctl.list("virtual_drive"),
        nvme_drives=kavroctl.list("nvme_drive"),
    )
    version = kavroctl.run("version") or {}
    facts.update(version=version, daemon_version=version.get("KavroServerVersion"))
    return facts


def run(module, kavroctl):
    module.exit_json(changed=False, ansible_facts=dict(kavro=gather(kavroctl)))


def main():
    run_module(AnsibleModule(supports_check_mode=True, **module_kwargs("facts")), run)


if __name__ == "__main__":
    main()
