#!/usr/bin/env python3
"""Reads the kavro-eventd webhook file of scripts/fleet.sh: prints, comma
separated and sorted, the hosts whose hook told CLASS with STATE.
  told.py FILE CLASS STATE"""

import json
import sys

path, kind, state = sys.argv[1:4]
try:
    with open(path, encoding="utf-8") as f:
        told = [json.loads(line) for line in f]
except FileNotFoundError:
    told = []
print(",".join(sorted({n["host"] for n in told if n["class"] == kind and n["state"] == state})))
