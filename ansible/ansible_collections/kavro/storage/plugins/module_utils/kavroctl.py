# -*- coding: utf-8 -*-
"""Running kavroctl from a module: every command with --format json, its one
JSON record read back, a failure turned into KavroCtlError with kavroctl's
own ErrorCode and ErrorMessage. Tables are never parsed."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

# Result keys of the bulk commands whose entries say which items failed.
_FAILED_LISTS = (("FailedPdIds", "PD"), ("FailedDgIds", "DG"), ("FailedVdIds", "VD"))


class KavroCtlError(Exception):
    """A kavroctl command that failed: code and message are kavroctl's
    ErrorCode and ErrorMessage; details names the items that failed."""

    def __init__(self, code, message, command, details=(), result=None, stderr=""):
        super(KavroCtlError, self).__init__(message)
        self.code = code
        self.message = message
        self.command = command
        self.details = list(details)
        self.result = result
        self.stderr = stderr

    def text(self):
        """The message with the failed items' own messages, which a bulk
        command reports only per item."""
        if not self.details:
            return self.message
        return "%s %s" % (self.message, "; ".join(self.details))

    def fail_kwargs(self):
        """What the module reports when it fails with this error."""
        return dict(msg=self.text(), error_code=self.code, error_message=self.message,
                    command=self.command, result=self.result, stderr=self.stderr)


def failed_items(result):
    """One text per failed item of a bulk command's result record."""
    items = []
    if isinstance(result, dict):
        for key, noun in _FAILED_LISTS:
            for entry in result.get(key) or []:
                items.append("%s%s: %s (code %s)" % (
                    noun, entry.get("Id"), entry.get("ErrorMessage"), entry.get("ErrorCode")))
    elif isinstance(result, list):
        # create physical_drive: one entry per requested device
        for entry in result:
            if isinstance(entry, dict) and entry.get("ErrorCode"):
                items.append("%s: %s (code %s)" % (
                    entry.get("RequestedDevice"), entry.get("ErrorMessage"), entry.get("ErrorCode")))
    return items


def parse_reply(command, rc, stdout, stderr):
    """The Result of one kavroctl run, or KavroCtlError.

    stdout must hold exactly one JSON record (create commands run with
    --quiet, so no progress dots come before it)."""
    try:
        record = json.loads(stdout)
    except ValueError:
        record = None
    if not isinstance(record, dict) or "ErrorCode" not in record:
        message = (stderr or stdout).strip() or "kavroctl printed no JSON record"
        raise KavroCtlError(rc if rc else 2, message, command, stderr=stderr)
    code = record.get("ErrorCode") or 0
    result = record.get("Result")
    if code != 0 or rc != 0:
        raise KavroCtlError(code or rc, record.get("ErrorMessage") or stderr.strip(), command,
                            failed_items(result), result, stderr)
    return result


class KavroCtl:
    """kavroctl as the module's parameters name it: kavroctl_path (a path, or
    a name looked up on PATH) and daemon_port."""

    def __init__(self, module):
        self.module = module
        path = module.params["kavroctl_path"]
        self.binary = path if "/" in path else module.get_bin_path(path, required=True)
        self.port = module.params["daemon_port"]

    def run(self, *args):
        command = [self.binary] + [str(a) for a in args] + [
            "--format", "json", "--daemon-port", str(self.port)]
        rc, stdout, stderr = self.module.run_command(command)
        return parse_reply(command, rc, stdout, stderr)

    def list(self, noun):
        """The records of a list command; none is an empty list."""
        return self.run("list", noun) or []

    def describe_groups(self):
        """Every DG with its members in member order: list drive_group for
        the IDs, describe drive_group for the members."""
        return [self.run("describe", "drive_group", g["DgId"]) for g in self.list("drive_group")]


def run_module(module, work):
    """Runs work(module, kavroctl); a failed kavroctl command becomes the
    module's failure with kavroctl's code and message."""
    try:
        work(module, KavroCtl(module))
    except KavroCtlError as e:
        module.fail_json(**e.fail_kwargs())
