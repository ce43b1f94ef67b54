"""HTTP plumbing of the local cloud: requests, answers, routes, signed addresses."""
import hashlib
import hmac
import http.server
import io
import json
import os
import re
import socket
import ssl
import sys
import threading
import time
import urllib.parse

# A JSON body larger than this is refused (uploads go to storage, not here);
# routes that take only small JSON refuse one beyond SMALL_JSON_BODY as soon as
# its head declares it.
MAX_JSON_BODY = 4 << 20
SMALL_JSON_BODY = 256 << 10
# Connections served at once, and how long one may wait for its handshake or
# its next request; a transfer may stall this long between two blocks.
MAX_CONNECTIONS = 64
IDLE_SECONDS = 30
TRANSFER_SECONDS = 120
# A request's head (its line and headers) must be in whole this long after its
# first byte, and its body may fall at most BODY_SECONDS behind MIN_BODY_RATE,
# counted over the bytes that have arrived (not over the length it declares):
# a client that trickles bytes holds a connection no longer than that. A body
# is judged for eviction once it has been under way BODY_JUDGED_SECONDS.
HEAD_SECONDS = 10
BODY_SECONDS = 30
MIN_BODY_RATE = 256 << 10  # bytes a second
BODY_JUDGED_SECONDS = 1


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


def _json_int(text):
    """Whole numbers of a body fit the 64 bits of the store."""
    value = int(text)
    if not -(1 << 63) <= value < (1 << 63):
        raise ValueError("%s does not fit in 64 bits" % text[:20])
    return value


def _json_constant(name):
    raise ValueError("%s is not JSON" % name)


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

    def body(self, limit=None):
        """The whole body, refused beyond limit (by default the route's own cap)."""
        if self._body is None:
            self._body = self.handler.read_body(self.handler.body_limit if limit is None else limit)
        return self._body

    def json(self):
        raw = self.body()
        if not raw.strip():
            return {}
        try:
            value = json.loads(raw.decode("utf-8"), parse_int=_json_int, parse_constant=_json_constant)
            # A lone surrogate ("\ud800") is no text: nothing could store or send it.
            json.dumps(value, ensure_ascii=False).encode("utf-8")
        except (UnicodeDecodeError, ValueError):
            raise HttpError(400, {"error": "invalid_request", "error_description": "the body is not JSON"})
        except UnicodeEncodeError:
            raise HttpError(400, {"error": "invalid_request", "error_description": "the body holds text that is not Unicode"})
        except RecursionError:
            raise HttpError(400, {"error": "invalid_request", "error_description": "the body is nested too deeply"})
        if not isinstance(value, dict):
            raise HttpError(400, {"error": "invalid_request", "error_description": "the body is not a JSON object"})
        return value

    def bearer(self):
        value = self.header("Authorization")
        return value[7:].strip() if value.startswith("Bearer ") else ""


class Router:
    def __init__(self):
        self.routes = []

    def add(self, method, pattern, handler, max_body=SMALL_JSON_BODY):
        """max_body: the largest body the route takes, refused as soon as a head declares more."""
        # Whole paths only, and "\d" for the digits 0 to 9 alone.
        self.routes.append((method, re.compile(pattern, re.ASCII), handler, max_body))

    def _route(self, method, path):
        for m, regex, handler, max_body in self.routes:
            match = regex.fullmatch(path)
            if match and (m == method or (method == "HEAD" and m == "GET")):
                return match, handler, max_body
        return None, None, SMALL_JSON_BODY

    def body_limit(self, method, path):
        """The cap of the route; an address nobody serves takes no more than small JSON."""
        return self._route(method, path)[2]

    def find(self, method, path):
        match, handler, _ = self._route(method, path)
        if match:
            return handler, [urllib.parse.unquote(g) for g in match.groups()]
        allowed = False
        for m, regex, _, _ in self.routes:
            if regex.fullmatch(path):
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


class DeadlineReader(io.RawIOBase):
    """A connection's reads: each waits at most per_read seconds, and all of them
    end at the deadline when one is set. While a body comes in, the deadline
    follows what has arrived: grace seconds plus the bytes received at
    MIN_BODY_RATE after the body's start. Writes keep TRANSFER_SECONDS."""

    def __init__(self, sock):
        super().__init__()
        self.sock = sock
        self.per_read = None
        self.deadline = None
        self.body_start = None  # None while no body is expected
        self.body_length = 0
        self.body_received = 0
        self.body_grace = 0

    def readable(self):
        return True

    def expect_body(self, length, grace):
        self.body_start, self.body_length, self.body_received, self.body_grace = time.monotonic(), length, 0, grace
        self.deadline = None

    def end_body(self):
        self.body_start = None

    def body_rate(self, now):
        """Bytes a second of the body under way; None when none is, or it is too young to judge."""
        if self.body_start is None or self.body_received >= self.body_length:
            return None
        elapsed = now - self.body_start
        return self.body_received / elapsed if elapsed >= BODY_JUDGED_SECONDS else None

    def readinto(self, buffer):
        wait = self.per_read
        deadline = self.deadline
        if self.body_start is not None:
            deadline = self.body_start + self.body_grace + self.body_received / MIN_BODY_RATE
        if deadline is not None:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("the body came slower than the least rate" if self.body_start is not None
                                   else "the request took too long")
            wait = left if wait is None else min(wait, left)
        self.sock.settimeout(wait)
        try:
            n = self.sock.recv_into(buffer)
        finally:
            self.sock.settimeout(TRANSFER_SECONDS)
        if self.body_start is not None:
            self.body_received += n
        return n


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        # The TLS handshake runs on the connection's own thread, so that a client
        # that never finishes it cannot stall the accept loop.
        self.request.settimeout(self.server.idle_seconds)
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.request.do_handshake()
        super().setup()
        self.reader = DeadlineReader(self.connection)
        self.rfile = io.BufferedReader(self.reader)
        self.body_limit = SMALL_JSON_BODY
        self.server.connection_reader(self.request, self.reader)

    def handle_one_request(self):
        # Waiting for the next request is idle: a full server may close this connection for a new one.
        self.server.connection_busy(self.request, False)
        self.reader.end_body()
        self.reader.per_read, self.reader.deadline = self.server.idle_seconds, None
        try:
            if not self.rfile.peek(1):
                self.close_connection = True
                return
        except OSError:  # the idle time is up, or the client went away
            self.close_connection = True
            return
        # From its first byte the head has its deadline; until it is in whole the
        # connection still counts as idle, so a full server may close it for a new one.
        self.reader.per_read = TRANSFER_SECONDS
        self.reader.deadline = time.monotonic() + self.server.head_seconds
        super().handle_one_request()

    def log_message(self, fmt, *args):
        pass

    def parse_request(self):
        if not super().parse_request():
            return False
        self.server.connection_busy(self.request, True)
        if self.request_version == "HTTP/0.9":
            self.send_error(400, "HTTP/0.9 requests are not served")
            return False
        # The body: at most what the route takes, refused at once beyond that; a
        # chunked one counts as the route's largest. It comes at the least rate.
        try:
            length = max(int(self.headers.get("Content-Length", "0") or 0), 0)
        except ValueError:
            length = 0
        self.body_limit = self.server.router.body_limit(self.command, urllib.parse.urlsplit(self.path).path)
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            length = self.body_limit
        elif length > self.body_limit:
            self.server.log("%s %s declares a body of %d bytes: more than its %d" %
                            (self.command, urllib.parse.urlsplit(self.path).path, length, self.body_limit))
            self.send_error(413, "the body is larger than this address takes")
            return False
        self.reader.expect_body(length, self.server.body_seconds)
        return True

    def send_error(self, code, message=None, explain=None):
        """The refusals of the HTTP layer itself (request line, headers, method), as JSON."""
        if code == 501:  # a method nobody here knows
            code = 405
        elif code == 505:  # a version other than HTTP/1.x
            code = 400
        self.close_connection = True
        # A refusal always has its status line and headers, whatever the request line was.
        if self.request_version not in ("HTTP/1.0", "HTTP/1.1"):
            self.request_version = "HTTP/1.1"
        body = json.dumps({"error": "invalid_request", "error_description": message or ""},
                          separators=(",", ":")).encode("utf-8")
        try:
            self.send_response(code, message)
            self.send_header("Content-Type", "application/json")
            self.send_header("Connection", "close")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)
        except OSError:
            pass

    def read_body(self, limit):
        try:
            return self._read_body(limit)
        except OSError as e:  # the body's time is up, or the client went away
            self.close_connection = True
            raise HttpError(408 if isinstance(e, TimeoutError) else 400,
                            {"error": "invalid_request", "error_description": "the body did not arrive"})

    def _read_body(self, limit):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            parts, size = [], 0
            while True:
                line = self.rfile.readline(100)
                try:
                    n = int(line.split(b";")[0].strip(), 16)
                except ValueError:
                    self.close_connection = True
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
        # An unread body would be taken for the next request on this connection;
        # a small one is read past, a larger one, or one that could not be read, ends it.
        if request._body is None and self.command in ("POST", "PUT", "DELETE") and not self.close_connection:
            try:
                if self.headers.get("Transfer-Encoding") or self.content_length() > SMALL_JSON_BODY:
                    self.close_connection = True
                else:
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
        if self.close_connection:
            self.send_header("Connection", "close")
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
    """One thread per connection, for at most max_connections at once, and at most
    max_per_address of them (half of all unless given) from one client address:
    when the connection's share is taken, a new connection closes the one of the
    same kind (all, or its address's) that has been idle longest; when every one
    is serving a request, the one whose body comes slowest below the least rate;
    when none does, the new connection waits for room, at most as long as a head
    may take."""
    daemon_threads = True
    block_on_close = False  # the stop does not wait for idle connections
    allow_reuse_address = True
    request_queue_size = 128  # a burst of connections waits for the accept loop instead of being dropped

    def __init__(self, address, router, tls, log, max_connections=MAX_CONNECTIONS, idle_seconds=IDLE_SECONDS,
                 head_seconds=HEAD_SECONDS, body_seconds=BODY_SECONDS, max_per_address=None):
        self.router = router
        self.tls = tls
        self.log = log
        self.max_connections = max_connections
        self.max_per_address = max_per_address or max(1, max_connections // 2)
        self.idle_seconds = idle_seconds
        self.head_seconds = head_seconds
        self.body_seconds = body_seconds
        # connection -> when it went idle; None while it serves a request
        self._connections = {}
        self._addresses = {}  # connection -> its client address
        self._readers = {}  # connection -> its DeadlineReader, once its thread has made it
        self._waiting = []  # (connection, address, since) for room; only the accept loop uses it
        self._connections_lock = threading.Lock()
        super().__init__(address, Handler)

    def process_request(self, request, client_address):
        # Wrapped here (no handshake yet, so nothing waits), so that the socket
        # known below is the one that holds the connection to its end.
        try:
            request = self.tls.wrap_socket(request, server_side=True, do_handshake_on_connect=False)
        except (OSError, ValueError):
            request.close()
            return
        if not self._admit(request, client_address):
            # Every connection is busy and none can be judged yet: the new one waits its turn.
            if len(self._waiting) >= self.max_connections:
                self.log("every connection is busy and %d wait: one more is refused" % len(self._waiting))
                request.close()
                return
            self.log("every connection for %s is busy: a new one waits for room" % client_address[0])
            self._waiting.append((request, client_address, time.monotonic()))

    def _admit(self, request, client_address):
        host = client_address[0]
        with self._connections_lock:
            if not self._make_room([s for s, a in self._addresses.items() if a == host], self.max_per_address,
                                   "from %s" % host) or \
                    not self._make_room(list(self._connections), self.max_connections, "in all"):
                return False
            self._connections[request] = time.monotonic()
            self._addresses[request] = host
        super().process_request(request, client_address)
        return True

    def service_actions(self):
        # On the accept loop, every poll interval: waiting connections in their order, and
        # those that waited as long as a head may take are closed.
        now = time.monotonic()
        still = []
        for request, client_address, since in self._waiting:
            if not self._admit(request, client_address):
                if now - since < self.head_seconds:
                    still.append((request, client_address, since))
                else:
                    self.log("a connection from %s waited %d s for room: it is closed" %
                             (client_address[0], self.head_seconds))
                    request.close()
        self._waiting = still

    def server_close(self):
        for request, _, _ in self._waiting:
            request.close()
        self._waiting = []
        super().server_close()

    def _make_room(self, held, limit, which):
        """With the lock: closes the longest idle of held, or the slowest body among
        them, when they are limit or more; False when none of them may go."""
        if len(held) < limit:
            return True
        idle = [(self._connections[s], s) for s in held if self._connections.get(s) is not None]
        if idle:
            _, victim = min(idle, key=lambda item: item[0])
        else:
            now = time.monotonic()
            slow = []
            for s in held:
                rate = self._readers[s].body_rate(now) if s in self._readers else None
                if rate is not None and rate < MIN_BODY_RATE:
                    slow.append((rate, s))
            if not slow:
                return False
            rate, victim = min(slow, key=lambda item: item[0])
            self.log("all %d connections %s are busy: the slowest body (%d bytes a second) is closed for a new one"
                     % (limit, which, rate))
        del self._connections[victim]
        self._addresses.pop(victim, None)
        self._readers.pop(victim, None)
        try:
            # The plain socket call: its thread's reads end, its TLS state stays whole.
            socket.socket.shutdown(victim, socket.SHUT_RDWR)
        except OSError:
            pass
        return True

    def connection_busy(self, request, busy):
        with self._connections_lock:
            if request in self._connections:
                self._connections[request] = None if busy else time.monotonic()

    def connection_reader(self, request, reader):
        with self._connections_lock:
            if request in self._connections:
                self._readers[request] = reader

    def connection_count(self):
        with self._connections_lock:
            return len(self._connections)

    def shutdown_request(self, request):
        with self._connections_lock:
            self._connections.pop(request, None)
            self._addresses.pop(request, None)
            self._readers.pop(request, None)
        super().shutdown_request(request)

    def handle_error(self, request, client_address):
        # A client that went away, or refused our certificate, is no fault here.
        if not isinstance(sys.exc_info()[1], (ssl.SSLError, OSError, ValueError)):
            super().handle_error(request, client_address)


def tls_context(cert, key):
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.minimum_version = ssl.TLSVersion.TLSv1_2
    tls.load_cert_chain(cert, key)
    return tls
