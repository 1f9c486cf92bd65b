#!/usr/bin/env python3
"""The webhook receiver of scripts/fleet.sh, for Alertmanager and for the
hosts' kavro-eventd hooks: appends the body of every POST (one JSON
notification) as one line to FILE, and answers 200.
  webhook.py PORT FILE [ADDRESS]      (ADDRESS: 127.0.0.1 unless given)"""

import http.server
import json
import sys


class Receiver(http.server.BaseHTTPRequestHandler):
    def do_POST(self):  # noqa: N802 (the handler's fixed name)
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with open(sys.argv[2], "a", encoding="utf-8") as out:
            out.write(json.dumps(json.loads(body)) + "\n")
        self.send_response(200)
        self.end_headers()

    def log_message(self, *args):
        pass


address = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1"
http.server.HTTPServer((address, int(sys.argv[1])), Receiver).serve_forever()
