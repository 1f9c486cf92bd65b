"""Checks a JSON record printed by kavroctl against the schema of its command
(docs/json/<verb>-<noun>.schema.json), so a renamed key or a changed type
fails the test that received the record."""

import functools
import json
import os
import pathlib
import subprocess
import tempfile

import jsonschema

SCHEMA_DIR = pathlib.Path(__file__).resolve().parents[2] / "docs" / "json"


@functools.cache
def _kavroctl_text(*args):
    """Standard output of the kavroctl under test, run on an empty host root
    (help and completion of command names read nothing of the host, and the
    diagnostic log must not land in the real /opt)."""
    from kvenv import EMPTY_PREFIX, KAVROCTL, program  # kvenv imports this module
    with tempfile.TemporaryDirectory() as root:
        argv, env = program(KAVROCTL, EMPTY_PREFIX, dict(os.environ, KAVRO_HOST_ROOT=root))
        proc = subprocess.run([*argv, *args], capture_output=True, text=True, env=env,
                              stdin=subprocess.DEVNULL, timeout=30, check=True)
    return proc.stdout


def _help_section(words, title):
    """The lines of one section of a command's help, without indentation."""
    lines = _kavroctl_text(*words, "-h").splitlines() + [""]
    if title not in lines:
        return []
    section = lines[lines.index(title) + 1:]
    return [line.strip() for line in section[:section.index("")]]


def _names(words):
    """The command's name and its aliases, from the "Aliases:" line of its help."""
    aliases = _help_section(words, "Aliases:")
    return tuple(aliases[0].split(", ")) if aliases else (words[-1],)


# The command tables come from the binary under test, read once per test
# session, so that they cannot drift from the code.

@functools.cache
def verbs():
    """Each verb (the first word of a command line) with its names."""
    listing = _kavroctl_text("__complete", "").splitlines()
    return {verb: _names((verb,))
            for verb in (line.split("\t")[0] for line in listing if not line.startswith(":"))}


@functools.cache
def nouns(verb):
    """The nouns under a verb with their names (none for version and completion)."""
    listed = [line.split()[0] for line in _help_section((verb,), "Available Commands:")]
    return {noun: _names((verb, noun)) for noun in listed}


# Persistent flags that take their value as the next word.
VALUE_FLAGS = {"--format", "--daemon-port"}


def _canonical(table, word):
    for name, names in table.items():
        if word in names:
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
    verb = _canonical(verbs(), words[0]) if words else None
    noun = _canonical(nouns(verb), words[1]) if verb and len(words) > 1 else None
    if verb and not nouns(verb):
        name = verb  # version, completion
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
