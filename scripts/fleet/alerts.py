#!/usr/bin/env python3
"""Reads the webhook file of scripts/fleet.sh: prints the hosts for which
ALERT has reached the receiver with STATUS (firing or resolved), sorted, one
per line.
  alerts.py FILE ALERT STATUS"""

import json
import sys

path, alert, status = sys.argv[1:4]
hosts = set()
try:
    with open(path, encoding="utf-8") as f:
        for line in f:
            for a in json.loads(line).get("alerts", []):
                if a["labels"].get("alertname") == alert and a["status"] == status:
                    hosts.add(a["labels"].get("instance", "?"))
except FileNotFoundError:
    pass
print("\n".join(sorted(hosts)))
