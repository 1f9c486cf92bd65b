# -*- coding: utf-8 -*-
"""The argument specifications of the kavro.storage modules, kept apart from
the modules so that they can be checked without running one."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import copy

DEFAULT_DAEMON_PORT = 50056

# Options every module takes: which kavroctl to run and where the daemon listens.
COMMON = dict(
    daemon_port=dict(type="int", default=DEFAULT_DAEMON_PORT),
    kavroctl_path=dict(type="path", default="kavroctl"),
)

_STATE = dict(type="str", default="present", choices=["present", "absent"])

_SPECS = {
    "physical_drive": dict(
        argument_spec=dict(
            devices=dict(type="list", elements="str", required=True),
            state=_STATE,
        ),
    ),
    "drive_group": dict(
        argument_spec=dict(
            pds=dict(type="list", elements="int", required=True),
            mode=dict(type="str", choices=["RAID0", "RAID1", "RAID10", "RAID5", "RAID6"]),
            init=dict(type="str", default="default",
                      choices=["default", "background", "foreground", "force_clean"]),
            rebuild_speed=dict(type="str", choices=["low", "normal", "high"]),
            state=_STATE,
        ),
        required_if=[("state", "present", ["mode"])],
    ),
    "virtual_drive": dict(
        argument_spec=dict(
            dg_id=dict(type="int"),
            pds=dict(type="list", elements="int"),
            sizes=dict(type="list", elements="raw"),
            prune=dict(type="bool", default=False),
            force=dict(type="bool", default=False),
            state=_STATE,
        ),
        required_one_of=[("dg_id", "pds")],
        mutually_exclusive=[("dg_id", "pds")],
        required_if=[("state", "present", ["sizes"])],
    ),
    "facts": dict(argument_spec=dict()),
}

MODULES = tuple(sorted(_SPECS))


def module_kwargs(name):
    """Keyword arguments for AnsibleModule of the named module: its own
    options plus the common ones (a fresh copy each time)."""
    kwargs = copy.deepcopy(_SPECS[name])
    kwargs["argument_spec"].update(copy.deepcopy(COMMON))
    return kwargs
