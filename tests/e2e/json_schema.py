"""Checks a JSON record printed by kavroctl against the schema of its command
(docs/json/<verb>-<noun>.schema.json), so a renamed key or a changed type
fails the test that received the record."""

import functools
import json
import pathlib

import jsonschema

SCHEMA_DIR = pathlib.Path(__file__).resolve().parents[2] / "docs" / "json"

VERBS = {
    "create": ("c", "cre", "crt"), "icreate": ("ic", "icre", "icrt"), "list": ("l", "ls"),
    "describe": ("desc",), "delete": ("d", "del"), "edit": ("e",), "replace": ("rep",),
    "update": ("u", "up"), "restore": ("re",), "set": (), "start": (), "stop": (),
    "version": (), "completion": (),
}
NOUNS = {
    "physical_drive": ("pd",), "drive_group": ("dg",), "virtual_drive": ("vd",),
    "nvme_drive": ("nd",), "event": ("ev",), "config": ("conf",),
    "consistency_check": ("cc",), "mount_dependency": (),
}
# Persistent flags that take their value as the next word.
VALUE_FLAGS = {"--format", "--daemon-port"}


def _canonical(table, word):
    for name, aliases in table.items():
        if word == name or word in aliases:
            return name
    return None


def _command_words(args):
    words = []
    skip = False
    for a in args:
        if skip:
            skip = False
        elif a.startswith("-"):
            skip = a in VALUE_FLAGS
        else:
            words.append(a)
    return words


def _format_is_json(args):
    for i, a in enumerate(args):
        if a == "--format" and i + 1 < len(args) and args[i + 1] == "json":
            return True
        if a == "--format=json":
            return True
    return False


@functools.lru_cache(maxsize=None)
def _validator(name):
    path = SCHEMA_DIR / f"{name}.schema.json"
    if not path.exists():
        path = SCHEMA_DIR / "command-result.schema.json"
    schema = json.loads(path.read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def validate_output(args, stdout):
    """Validates stdout of `kavroctl args` when it is a JSON record. Output
    that is no JSON record (tables, help, scripts, --output files) is left to
    the test itself."""
    # Create commands without --quiet print progress dots before the record.
    text = stdout.lstrip(". \n")
    if not _format_is_json(args) or not text.startswith("{"):
        return
    record = json.loads(text)
    words = _command_words(args)
    verb = _canonical(VERBS, words[0]) if words else None
    noun = _canonical(NOUNS, words[1]) if len(words) > 1 else None
    if verb in ("version", "completion"):
        name = verb
    elif verb and noun:
        name = f"{verb}-{noun}"
    else:
        name = "command-result"
    errors = sorted(_validator(name).iter_errors(record), key=lambda e: list(e.absolute_path))
    if errors:
        # "not valid under any of the given schemas" says little; name the
        # deepest reason inside the non-null branch instead.
        errors = [max(e.context, key=lambda c: len(c.absolute_path)) if e.context else e for e in errors]
        lines = [f"{'/'.join(map(str, e.absolute_path)) or '<record>'}: {e.message}" for e in errors[:10]]
        raise AssertionError(f"kavroctl {' '.join(args)}: JSON does not match {name}.schema.json:\n"
                             + "\n".join(lines))
