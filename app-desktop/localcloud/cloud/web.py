"""HTTP plumbing of the local cloud: requests, answers, routes, signed addresses."""
import hashlib
import hmac
import http.server
import json
import os
import re
import socket
import ssl
import sys
import time
import urllib.parse

# A JSON body larger than this is refused (uploads go to storage, not here).
MAX_JSON_BODY = 4 << 20


class HttpError(Exception):
    """An answer other than success, with a JSON body."""

    def __init__(self, status, body=None, headers=None):
        super().__init__(status)
        self.status = status
        self.body = body if body is not None else {}
        self.headers = headers or []


def oauth_error(status, error, description):
    return HttpError(status, {"error": error, "error_description": description})


def field_errors(status, errors, embedded=False):
    """A refusal listing (id, code, description) items, at the root or under "_embedded"."""
    items = [{"id": i, "code": c, "description": d} for i, c, d in errors]
    return HttpError(status, {"_embedded": {"errors": items}} if embedded else {"errors": items})


class Answer:
    def __init__(self, status=200, body=None, headers=None, file=None, content_type="application/json"):
        self.status = status
        self.body = body
        self.headers = headers or []
        self.file = file  # a path served with ranges, instead of body
        self.content_type = content_type


class Request:
    def __init__(self, handler, path, query):
        self.handler = handler
        self.method = handler.command
        self.path = path
        self.query = query
        self.headers = handler.headers
        self._body = None

    def header(self, name):
        return self.headers.get(name, "")

    def arg(self, name, default=None):
        values = self.query.get(name)
        return values[0] if values else default

    def int_arg(self, name, default):
        text = self.arg(name)
        if text is None or text == "":
            return default
        try:
            return int(text)
        except ValueError:
            raise HttpError(400, {"error": "invalid_request", "error_description": "%s is not a number" % name})

    def body(self, limit=MAX_JSON_BODY):
        if self._body is None:
            self._body = self.handler.read_body(limit)
        return self._body

    def json(self):
        raw = self.body()
        if not raw.strip():
            return {}
        try:
            value = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            raise HttpError(400, {"error": "invalid_request", "error_description": "the body is not JSON"})
        if not isinstance(value, dict):
            raise HttpError(400, {"error": "invalid_request", "error_description": "the body is not a JSON object"})
        return value

    def bearer(self):
        value = self.header("Authorization")
        return value[7:].strip() if value.startswith("Bearer ") else ""


class Router:
    def __init__(self):
        self.routes = []

    def add(self, method, pattern, handler):
        self.routes.append((method, re.compile("^" + pattern + "$"), handler))

    def find(self, method, path):
        allowed = False
        for m, regex, handler in self.routes:
            match = regex.match(path)
            if not match:
                continue
            if m == method or (method == "HEAD" and m == "GET"):
                return handler, [urllib.parse.unquote(g) for g in match.groups()]
            allowed = True
        if allowed:
            raise HttpError(405, {"error": "method_not_allowed"})
        raise HttpError(404, {"error": "not_found", "error_description": "no such address"})


class Signer:
    """Time-limited addresses: the path and its expiry, signed with a key of the cloud's own."""

    def __init__(self, key):
        self.key = key

    def _signature(self, method, path, expires):
        text = ("%s\n%s\n%d" % (method, path, expires)).encode("utf-8")
        return hmac.new(self.key, text, hashlib.sha256).hexdigest()

    def sign(self, base, method, path, seconds):
        expires = int(time.time()) + int(seconds)
        quoted = urllib.parse.quote(path)
        return "%s%s?expires=%d&signature=%s" % (base, quoted, expires, self._signature(method, path, expires))

    def check(self, request, method):
        try:
            expires = int(request.arg("expires", ""))
        except ValueError:
            raise HttpError(403, {"error": "access_denied", "error_description": "unsigned address"})
        given = request.arg("signature", "")
        if not hmac.compare_digest(given, self._signature(method, request.path, expires)):
            raise HttpError(403, {"error": "access_denied", "error_description": "bad signature"})
        if expires < time.time():
            raise HttpError(403, {"error": "access_denied", "error_description": "the address has expired"})


def copy_body(rfile, length, out=None):
    """Reads length bytes of a request body in blocks, into out when given; the count not read."""
    left = length
    while left > 0:
        block = rfile.read(min(left, 1 << 20))
        if not block:
            break
        if out is not None:
            out.write(block)
        left -= len(block)
    return left


def byte_range(header, total):
    """(first, last) of one "bytes=" range; None when there is none; "bad" when unsatisfiable."""
    m = re.fullmatch(r"\s*bytes=(\d*)-(\d*)\s*", header or "")
    if not m or (m.group(1) == "" and m.group(2) == ""):
        return None
    if m.group(1) == "":
        n = int(m.group(2))
        return (max(total - n, 0), total - 1) if n > 0 and total > 0 else "bad"
    first = int(m.group(1))
    last = min(int(m.group(2)), total - 1) if m.group(2) else total - 1
    if first >= total or last < first:
        return "bad"
    return (first, last)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        # The TLS handshake runs on the connection's own thread, so that a client
        # that never finishes it cannot stall the accept loop.
        self.request.settimeout(120)
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, fmt, *args):
        pass

    def read_body(self, limit):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            parts, size = [], 0
            while True:
                line = self.rfile.readline(100)
                try:
                    n = int(line.split(b";")[0].strip(), 16)
                except ValueError:
                    raise HttpError(400, {"error": "invalid_request", "error_description": "bad chunk"})
                if n == 0:
                    while self.rfile.readline(1000) not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(parts)
                size += n
                if size > limit:
                    self.close_connection = True
                    raise HttpError(413, {"error": "request_too_large"})
                parts.append(self.rfile.read(n))
                self.rfile.readline(100)
        length = self.content_length()
        if length > limit:
            self.close_connection = True
            raise HttpError(413, {"error": "request_too_large"})
        return self.rfile.read(length) if length else b""

    def content_length(self):
        try:
            n = int(self.headers.get("Content-Length", "0") or 0)
        except ValueError:
            n = -1
        if n < 0:
            self.close_connection = True
            raise HttpError(400, {"error": "invalid_request", "error_description": "bad Content-Length"})
        return n

    def serve(self):
        parsed = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
        request = Request(self, parsed.path, query)
        try:
            handler, args = self.server.router.find(self.command, parsed.path)
            answer = handler(request, *args)
        except HttpError as e:
            answer = Answer(e.status, e.body, e.headers)
        except Exception:  # a fault of ours: logged, answered 500, the service goes on
            import traceback
            traceback.print_exc(file=sys.stderr)
            answer = Answer(500, {"error": "server_error"})
        # An unread body would be taken for the next request on this connection.
        if request._body is None and self.command in ("POST", "PUT", "DELETE"):
            try:
                request.body()
            except (HttpError, OSError):
                self.close_connection = True
        self.server.log("%s %s %d" % (self.command, parsed.path, answer.status))
        self.send(answer)

    def send(self, answer):
        headers = list(answer.headers)
        if answer.file is not None:
            self.send_file(answer, headers)
            return
        if answer.body is None:
            data = b""
        elif isinstance(answer.body, (bytes, bytearray)):
            data = bytes(answer.body)
        else:
            data = json.dumps(answer.body, separators=(",", ":")).encode("utf-8")
        self.send_response(answer.status)
        if data:
            self.send_header("Content-Type", answer.content_type)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD" and data:
            self.wfile.write(data)

    def send_file(self, answer, headers):
        total = os.path.getsize(answer.file)
        status, first, last = 200, 0, total - 1
        r = byte_range(self.headers.get("Range"), total)
        if r == "bad":
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % total)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if r:
            status, (first, last) = 206, r
        self.send_response(status)
        self.send_header("Content-Type", answer.content_type)
        self.send_header("Accept-Ranges", "bytes")
        for k, v in headers:
            self.send_header(k, v)
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, total))
        self.send_header("Content-Length", str(last - first + 1 if total else 0))
        self.end_headers()
        if self.command == "HEAD":
            return
        with open(answer.file, "rb") as f:
            f.seek(first)
            left = last - first + 1 if total else 0
            while left > 0:
                block = f.read(min(left, 1 << 20))
                if not block:
                    break
                self.wfile.write(block)
                left -= len(block)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = serve


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, router, tls, log):
        self.router = router
        self.tls = tls
        self.log = log
        super().__init__(address, Handler)

    def handle_error(self, request, client_address):
        # A client that went away, or refused our certificate, is no fault here.
        if not isinstance(sys.exc_info()[1], (ssl.SSLError, OSError, ValueError)):
            super().handle_error(request, client_address)


def tls_context(cert, key):
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.minimum_version = ssl.TLSVersion.TLSv1_2
    tls.load_cert_chain(cert, key)
    return tls
