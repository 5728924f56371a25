#!/usr/bin/env python3
"""A loopback HTTPS stand-in for the two Roblox web API endpoints, for tests.

Usage: roblox_api_server.py CERT KEY PORT_FILE LIFETIME_SECONDS
Listens on 127.0.0.1 (a free port, written to PORT_FILE) and exits by itself
after LIFETIME_SECONDS. Requests are answered from the fixed table below and
logged, one path per line, to PORT_FILE + ".log".
"""
import http.server
import json
import re
import ssl
import sys
import threading

UNIVERSES = {
    "1": {"universeId": 11},
    "2": {"placeId": 2},                # no universeId
    "3": {"universeId": -3},
    "4": {"universeId": 1.5},
    "5": {"universeId": 15},
    "6": {"universeId": 16},
    "7": {"universeId": 17},
    "8": {"universeId": 18},
}
GAMES = {
    "11": {"data": [{"id": 11, "name": "[UPDATE] Grow a Garden \U0001F331"}, {"name": "second"}]},
    "15": {"data": []},
    "16": {"data": [{"name": "\U0001F331\U0001F33B"}]},
    "17": "not json at all",
    "18": "big",
}


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_body(self, code, body):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        with open(self.server.log_path, "a") as log:
            log.write(self.path + " " + self.headers.get("User-Agent", "") + "\n")
        m = re.fullmatch(r"/universes/v1/places/(\d+)/universe", self.path)
        if m:
            reply = UNIVERSES.get(m.group(1))
            if reply is None:
                return self.send_body(404, json.dumps({"errors": [{"message": "not found"}]}))
            return self.send_body(200, json.dumps(reply))
        m = re.fullmatch(r"/v1/games\?universeIds=(\d+)", self.path)
        if m:
            reply = GAMES.get(m.group(1))
            if reply == "big":
                return self.send_body(200, b"[" + b"0," * (600 * 1024) + b"0]")
            if isinstance(reply, str):
                return self.send_body(200, reply)
            return self.send_body(200, json.dumps(reply if reply is not None else {"data": []}))
        self.send_body(404, "{}")


def main():
    cert, key, port_file, lifetime = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.log_path = port_file + ".log"
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Timer(lifetime, server.shutdown).start()
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    import os
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
