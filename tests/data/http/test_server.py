#!/usr/bin/env python3
"""Loopback HTTP(S) server for the network tests.

Answers each path with a scripted list of responses (the n-th request to a
path gets the n-th response, the last one repeats) and writes one JSON line
per request into the log file. Prints "PORT <n>" once it listens.

A response is an object with:
  status     status code (default 200)
  reason     reason phrase (default: Python's table)
  headers    extra response headers
  body       text; "{offset}", "{end}" and "{total}" become the request's
             x-offset, x-offset + body length, and x-total; "{self}" the
             server's own address ("https://127.0.0.1:<port>")
  body_file  path of a file sent as the body (streamed)
  framing    "length" (default), "close" (no length, end at close) or "chunked"
  truncate   announce the whole length but send only this many body bytes
  silent     read the request, then never answer
  drop       read this many body bytes, then reset the connection unanswered
  hold_file  answer only once this file exists (at most 120 s), so a test
             can look at the client while its request is pending
"""

import argparse
import hashlib
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time
from http import HTTPStatus

LOG_LOCK = threading.Lock()
COUNT_LOCK = threading.Lock()
COUNTS = {}
SELF_URL = ""


def log_request(path, entry):
    with LOG_LOCK:
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


def recv_until(sock, marker, limit=1 << 20):
    data = b""
    while marker not in data:
        piece = sock.recv(65536)
        if not piece:
            return None
        data += piece
        if len(data) > limit:
            return None
    return data


def reset(sock):
    # SO_LINGER 0: close() sends RST, as a lost connection does.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def wait_for_peer_close(sock, limit=120):
    sock.settimeout(1.0)
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            if not sock.recv(65536):
                return
        except socket.timeout:
            continue
        except OSError:
            return


def pick_response(scenario, path):
    routes = scenario.get("routes", {})
    responses = routes.get(path)
    if responses is None:
        return {"status": 404, "body": "no route"}
    with COUNT_LOCK:
        n = COUNTS.get(path, 0)
        COUNTS[path] = n + 1
    return responses[min(n, len(responses) - 1)]


def send_body_bytes(sock, body, framing, truncate):
    if truncate is not None:
        body = body[:truncate]
    if framing == "chunked":
        for i in range(0, len(body), 1000):
            part = body[i:i + 1000]
            sock.sendall(b"%x\r\n" % len(part) + part + b"\r\n")
        sock.sendall(b"0\r\n\r\n")
    else:
        sock.sendall(body)


def handle(conn, scenario, log_path, tls_context):
    try:
        if tls_context is not None:
            conn = tls_context.wrap_socket(conn, server_side=True)
        data = recv_until(conn, b"\r\n\r\n")
        if data is None:
            return
        head, rest = data.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        method, target, _ = lines[0].split(" ", 2)
        headers = {}
        header_list = []
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
            header_list.append(name.strip().lower())
        response = pick_response(scenario, target)
        length = int(headers.get("content-length", "0") or "0")
        drop = response.get("drop")
        want = length if drop is None else min(drop, length)
        body = bytearray(rest)
        while len(body) < want:
            piece = conn.recv(min(1 << 20, want - len(body)))
            if not piece:
                break
            body.extend(piece)
        body = bytes(body[:want] if drop is not None else body)
        entry = {
            "method": method,
            "path": target,
            "headers": headers,
            "header_names": header_list,
            "body_len": len(body),
            "body_sha256": hashlib.sha256(body).hexdigest(),
            "time": time.monotonic(),
        }
        log_request(log_path, entry)
        if drop is not None:
            reset(conn)
            return
        if response.get("silent"):
            wait_for_peer_close(conn)
            return
        if "hold_file" in response:
            end = time.monotonic() + 120
            while not os.path.exists(response["hold_file"]) and time.monotonic() < end:
                time.sleep(0.05)

        offset = int(headers.get("x-offset", "0") or "0")
        total = headers.get("x-total", "0") or "0"
        status = response.get("status", 200)
        try:
            reason = response.get("reason", HTTPStatus(status).phrase)
        except ValueError:
            reason = "Whatever"
        framing = response.get("framing", "length")
        truncate = response.get("truncate")
        out_headers = dict(response.get("headers", {}))
        out_headers["Connection"] = "close"
        if "body_file" in response:
            with open(response["body_file"], "rb") as f:
                f.seek(0, 2)
                size = f.tell()
        else:
            text = response.get("body", "")
            text = (text.replace("{self}", SELF_URL)
                        .replace("{offset}", str(offset))
                        .replace("{end}", str(offset + len(body)))
                        .replace("{total}", total))
            payload = text.encode("utf-8")
            size = len(payload)
        if framing == "length":
            out_headers["Content-Length"] = str(size)
        elif framing == "chunked":
            out_headers["Transfer-Encoding"] = "chunked"
        head_out = "HTTP/1.1 %d %s\r\n" % (status, reason)
        head_out += "".join("%s: %s\r\n" % kv for kv in out_headers.items()) + "\r\n"
        conn.sendall(head_out.encode("latin-1"))
        if "body_file" in response:
            sent = 0
            limit = size if truncate is None else truncate
            with open(response["body_file"], "rb") as f:
                while sent < limit:
                    piece = f.read(min(65536, limit - sent))
                    if not piece:
                        break
                    if framing == "chunked":
                        conn.sendall(b"%x\r\n" % len(piece) + piece + b"\r\n")
                    else:
                        conn.sendall(piece)
                    sent += len(piece)
            if framing == "chunked" and truncate is None:
                conn.sendall(b"0\r\n\r\n")
        else:
            send_body_bytes(conn, payload, framing, truncate)
        if tls_context is not None:
            try:
                conn.unwrap()
            except (OSError, ssl.SSLError):
                pass
    except (OSError, ssl.SSLError, ValueError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    with open(args.scenario, encoding="utf-8") as f:
        scenario = json.load(f)
    tls_context = None
    if args.cert:
        tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls_context.load_cert_chain(args.cert, args.key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    global SELF_URL
    port = listener.getsockname()[1]
    SELF_URL = "%s://127.0.0.1:%d" % ("https" if args.cert else "http", port)
    print("PORT %d" % port, flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=handle, args=(conn, scenario, args.log, tls_context), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
