# -*- coding: utf-8 -*-
"""The options and notes every module of the collection shares: how kavroctl
is found and which daemon port it talks to."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r"""
options:
  daemon_port:
    description: TCP port of the management daemon on localhost.
    type: int
    default: 50056
  kavroctl_path:
    description: Path of C(kavroctl), or a name looked up on C(PATH).
    type: path
    default: kavroctl
notes:
  - kavroctl runs on the managed host; C(environment) of the task or play reaches
    it (for example C(KAVRO_HOST_ROOT)).
"""
