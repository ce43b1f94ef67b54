"""Opens an address in headless Chromium, as a user's browser does, and tells what the page shows and whether its
first video plays: JSON {"title", "heading", "videos", "images", "t0", "t1", "ready", "error"} on stdout.

    python3 browser_plays.py URL CERT_PEM SECONDS

The cloud's certificate (CERT_PEM) is trusted by its key alone; nothing else of the browser's trust changes.
The browser is driven through its DevTools protocol on a pipe (no network port, no outside library)."""
import base64
import hashlib
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time


def spki_hash(cert_pem):
    pub = subprocess.run(["openssl", "x509", "-in", cert_pem, "-noout", "-pubkey"], capture_output=True, check=True)
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=pub.stdout, capture_output=True,
                         check=True)
    return base64.b64encode(hashlib.sha256(der.stdout).digest()).decode()


class Browser:
    def __init__(self, cert_pem, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        binary = next((b for b in ("/usr/bin/chromium", "/usr/bin/chromium-browser") if os.path.exists(b)), "chromium")
        args = [binary, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--mute-audio",
                "--remote-debugging-pipe", "--autoplay-policy=no-user-gesture-required",
                "--user-data-dir=" + profile, "--ignore-certificate-errors-spki-list=" + spki_hash(cert_pem),
                "about:blank"]

        def fds():
            # Copies first: the pipe's own numbers may be 3 or 4 themselves.
            read_end, write_end = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)

        # A group of its own: the browser's helper processes end with it.
        self.process = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=fds, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def send(self, method, params=None, session=None, deadline=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.read(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def read(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.time()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise TimeoutError("the browser did not answer in time")
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("the browser ended")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def wait_event(self, name, deadline):
        while True:
            for e in self.events:
                if e.get("method") == name:
                    self.events.remove(e)
                    return e
            self.events.append(self.read(deadline))

    def close(self):
        try:
            self.send("Browser.close", deadline=time.time() + 5)
        except (RuntimeError, TimeoutError, OSError):
            pass
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


PROBE = """(async () => {
  const v = document.querySelector('video');
  const out = { title: document.title, heading: (document.querySelector('h1') || {}).textContent || '',
    videos: document.querySelectorAll('video').length, images: document.querySelectorAll('img').length };
  if (!v) return out;
  v.muted = true;
  try { await v.play(); } catch (e) { out.error = String(e); }
  out.t0 = v.currentTime;
  await new Promise((r) => setTimeout(r, 1500));
  out.t1 = v.currentTime;
  out.ready = v.readyState;
  if (v.error) out.error = 'media error ' + v.error.code;
  return out;
})()"""


def main():
    url, cert, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    deadline = time.time() + seconds
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        browser = Browser(cert, profile)
        try:
            target = browser.send("Target.createTarget", {"url": "about:blank"}, deadline=deadline)["targetId"]
            session = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                   deadline=deadline)["sessionId"]
            browser.send("Page.enable", session=session, deadline=deadline)
            browser.send("Page.navigate", {"url": url}, session=session, deadline=deadline)
            browser.wait_event("Page.loadEventFired", deadline)
            result = browser.send("Runtime.evaluate", {"expression": PROBE, "awaitPromise": True,
                                                       "returnByValue": True}, session=session, deadline=deadline)
            print(json.dumps(result.get("result", {}).get("value", {})))
        finally:
            browser.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
