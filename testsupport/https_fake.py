"""Loopback HTTPS fake for tests, driven by kztest::HttpsFake.

Usage: https_fake.py DIR. DIR holds srv.pem and srv.key; routes.json (rewritten
by the test at any time, read again for every request) scripts the answers;
each request is appended to requests.log before it is answered. Listens on one
free port on 127.0.0.1, 127.0.0.2 and 127.0.0.3 (the certificate names only the
first two), then prints the port.

routes.json: {"routes": [{"id": N, "method": "GET", "path": "/a" or "/a/*",
"when": [name, value] (optional: only requests with that header),
"answers": [{"status", "headers": [[k, v]], "body", "delayMs", "holdUntil", "cutAfter",
"reset", "stallAfter", "pauseAfter", "pauseMs", "noContentLength", "bodyFile",
"store", "dropRequestAfter", "answerAfter", "bytesPerSecond"}]}]}
A "store" answer streams the request body into DIR/store/<path with "/" as "_">
(409 when other bytes are already there) and logs the request without its body;
each whole write appends one byte to the file's ".writes" companion. A "discard"
answer reads the body and keeps nothing (for large transfers).
Strings carry bytes as code points 0-255. Answers are served in turn, the last
one repeated. requests.log records: "<head length> <body length>\n" + head
(request line and header lines joined by CRLF) + body.
"""
import http.server
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time

# Ranges and body copies as the local cloud serves them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app-desktop", "localcloud"))
from cloud.web import byte_range, copy_body  # noqa: E402

DIR = sys.argv[1]
HOSTS = ("127.0.0.1", "127.0.0.2", "127.0.0.3")
log_lock = threading.Lock()
hits = {}


def load_routes():
    try:
        with open(os.path.join(DIR, "routes.json"), encoding="utf-8") as f:
            return json.load(f).get("routes", [])
    except FileNotFoundError:
        return []


def header_matches(when, headers):
    return any(k.lower() == when[0].lower() and v == when[1] for k, v in headers.items())


def match_path(routes, path):
    for r in routes:
        if r["path"] == path:
            return r
    prefixed = [r for r in routes if r["path"].endswith("*") and path.startswith(r["path"][:-1])]
    return max(prefixed, key=lambda r: len(r["path"]), default=None)


def find_route(method, path, headers):
    routes = [r for r in load_routes() if r["method"] == method]
    # Routes bound to a header value win over the others.
    bound = [r for r in routes if r.get("when") and header_matches(r["when"], headers)]
    return match_path(bound, path) or match_path([r for r in routes if not r.get("when")], path)


def next_answer(route):
    with log_lock:
        n = hits.get(route["id"], 0)
        hits[route["id"]] = n + 1
    answers = route["answers"]
    return answers[min(n, len(answers) - 1)]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        # The TLS handshake runs here, on the connection's own thread, so that a
        # client that never finishes it cannot stall the accept loop.
        self.request.settimeout(30)
        # Headers and body go out in separate writes: without this, Nagle and the
        # client's delayed ACK hold every body back for about 40 ms.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, *args):
        pass

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip(), 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(int(self.headers.get("Content-Length", 0)))

    def record(self, body):
        lines = [self.requestline] + ["%s: %s" % kv for kv in self.headers.items()]
        head = "\r\n".join(lines).encode("latin-1", "replace")
        with log_lock, open(os.path.join(DIR, "requests.log"), "ab") as f:
            f.write(b"%d %d\n" % (len(head), len(body)) + head + body)

    def drop(self, count):
        """Reads up to count body bytes and logs them, then resets the connection unanswered."""
        body = self.rfile.read(min(count, int(self.headers.get("Content-Length", 0))))
        self.record(body)
        self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.request.close()
        self.close_connection = True

    def answer_early(self, count, answer):
        """Reads up to count body bytes and logs them, answers, then drains the rest."""
        left = int(self.headers.get("Content-Length", 0))
        body = self.rfile.read(min(count, left))
        left -= len(body)
        self.record(body)
        data = answer.get("body", "").encode("latin-1")
        self.send_response(answer.get("status", 200))
        for k, v in answer.get("headers", []):
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
        # The client stops sending once it reads the answer; what it had sent
        # already is read here, so closing does not reset the connection first.
        try:
            while left > 0:
                block = self.rfile.read1(min(left, 1 << 16))
                if not block:
                    break
                left -= len(block)
        except (OSError, ValueError):
            pass
        self.close_connection = True

    def discard(self):
        """Reads the body in blocks and keeps nothing; the request is logged without it."""
        left = copy_body(self.rfile, int(self.headers.get("Content-Length", 0)))
        self.record(b"")
        return left == 0

    def store(self, path):
        """Streams the body into the store: "kept", "refused" or "broken" (the client went away)."""
        folder = os.path.join(DIR, "store")
        os.makedirs(folder, exist_ok=True)
        name = os.path.join(folder, path.replace("/", "_"))
        tmp = "%s.%d.tmp" % (name, threading.get_ident())
        with open(tmp, "wb") as f:
            left = copy_body(self.rfile, int(self.headers.get("Content-Length", 0)), f)
        self.record(b"")
        if left > 0:
            os.unlink(tmp)
            self.close_connection = True
            return "broken"
        with log_lock:
            with open(name + ".writes", "ab") as w:
                w.write(b"+")
            if os.path.exists(name):
                with open(name, "rb") as a, open(tmp, "rb") as b:
                    same = a.read() == b.read()
                os.unlink(tmp)
                return "kept" if same else "refused"
            os.rename(tmp, name)
        return "kept"

    def serve(self):
        path = self.path.split("?", 1)[0]
        route = find_route(self.command, path, self.headers)
        if route is None and self.command == "HEAD":
            route = find_route("GET", path, self.headers)
        answer = next_answer(route) if route else {"status": 404}
        if answer.get("dropRequestAfter", -1) >= 0:
            return self.drop(answer["dropRequestAfter"])
        if answer.get("answerAfter", -1) >= 0:
            return self.answer_early(answer["answerAfter"], answer)
        if answer.get("discard"):
            if not self.discard():
                self.close_connection = True
                return
        elif answer.get("store"):
            outcome = self.store(path)
            if outcome == "broken":
                return
            if outcome == "refused":
                answer = {"status": 409, "body": "stored part differs"}
        else:
            self.record(self.read_body())
        if answer.get("delayMs", 0) > 0:
            time.sleep(answer["delayMs"] / 1000.0)
        if answer.get("holdUntil"):
            deadline = time.monotonic() + 60
            while not os.path.exists(answer["holdUntil"]) and time.monotonic() < deadline:
                time.sleep(0.005)
        status = answer.get("status", 200)
        headers = [tuple(h) for h in answer.get("headers", [])]
        data = answer.get("body", "").encode("latin-1")
        body_file = answer.get("bodyFile", "")
        rate = answer.get("bytesPerSecond", 0)
        if body_file and (answer.get("cutAfter", -1) >= 0 or answer.get("pauseAfter", -1) >= 0
                          or self.headers.get("Range") or rate > 0):
            # Ranges, cuts and pauses work on the bytes in memory; plain answers stream.
            with open(body_file, "rb") as f:
                data = f.read()
            body_file = ""
        if status == 200 and data and self.command in ("GET", "HEAD"):
            headers.append(("Accept-Ranges", "bytes"))
            r = byte_range(self.headers.get("Range"), len(data))
            if r == "bad":
                status, headers, data = 416, [("Content-Range", "bytes */%d" % len(data))], b""
            elif r:
                status = 206
                headers.append(("Content-Range", "bytes %d-%d/%d" % (r[0], r[1], len(data))))
                data = data[r[0]:r[1] + 1]
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        if answer.get("noContentLength"):
            self.close_connection = True
        elif body_file:
            self.send_header("Content-Length", str(os.path.getsize(body_file)))
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if body_file:
            with open(body_file, "rb") as f:
                while True:
                    block = f.read(1 << 20)
                    if not block:
                        return
                    self.wfile.write(block)
        pause = answer.get("pauseAfter", -1)
        if 0 <= pause < len(data):
            self.wfile.write(data[:pause])
            self.wfile.flush()
            time.sleep(answer.get("pauseMs", 0) / 1000.0)
            data = data[pause:]
        cut = answer.get("cutAfter", -1)
        if 0 <= cut < len(data):
            self.wfile.write(data[:cut])
            self.wfile.flush()
            if answer.get("reset"):
                # Linger 0 turns the close into a TCP reset.
                self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.request.close()
            else:
                # A plain TCP shutdown without TLS close_notify: the client sees the
                # connection drop in the middle of the body.
                self.request.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        stall = answer.get("stallAfter", -1)
        if 0 <= stall < len(data):
            self.wfile.write(data[:stall])
            self.wfile.flush()
            # Sends nothing more until the client gives up (or the socket times out).
            try:
                self.rfile.read(1)
            except (OSError, ValueError):
                pass
            self.close_connection = True
            return
        if rate > 0:
            # A slow network: twenty slices a second. A client that goes away ends it.
            step = max(1, rate // 20)
            for at in range(0, len(data), step):
                self.wfile.write(data[at:at + step])
                self.wfile.flush()
                time.sleep(0.05)
            return
        self.wfile.write(data)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = do_OPTIONS = serve


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # Refused handshakes and dropped clients are what some tests are about.
        if not isinstance(sys.exc_info()[1], (ssl.SSLError, OSError, ValueError)):
            super().handle_error(request, client_address)


def listen():
    # The same port on every loopback address; retried when one of them is taken.
    for _ in range(20):
        servers = [Server((HOSTS[0], 0), Handler, bind_and_activate=True)]
        try:
            for host in HOSTS[1:]:
                servers.append(Server((host, servers[0].server_address[1]), Handler))
            return servers
        except OSError:
            for s in servers:
                s.server_close()
    raise SystemExit("no free port on every loopback address")


def main():
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(os.path.join(DIR, "srv.pem"), os.path.join(DIR, "srv.key"))
    servers = listen()
    for s in servers:
        s.tls = tls
    for s in servers[1:]:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    print(servers[0].server_address[1], flush=True)
    servers[0].serve_forever()


main()
