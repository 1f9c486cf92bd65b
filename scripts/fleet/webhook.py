#!/usr/bin/env python3
"""Alertmanager's webhook receiver for scripts/fleet.sh: appends the body of
every POST (one JSON notification) as one line to the file given, and answers
200. Listens on 127.0.0.1:PORT inside the controller's namespace."""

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


http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Receiver).serve_forever()
