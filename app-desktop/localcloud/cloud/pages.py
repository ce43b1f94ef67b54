"""The cloud's web pages, opened in a browser: a private link's shared media ("/v/<id>") and the signed-in
user's cloud library ("/media-library/").

A private link is its own key: its collection id is a random 128-bit text, and the page plays the media
through signed, time-limited file addresses. The library needs a sign-in: the password is checked by the
same grant the programs use, and the browser keeps the access token in a cookie of this host only."""
import html
import json
import urllib.parse

from . import store as st
from .media import DOWNLOAD_SECONDS
from .web import Answer, HttpError

COOKIE = "kavex_library"
PAGE_HEADERS = [
    ("Content-Security-Policy", "default-src 'none'; img-src 'self'; media-src 'self'; style-src 'unsafe-inline'; "
                                "form-action 'self'; frame-ancestors 'none'; base-uri 'none'"),
    ("X-Content-Type-Options", "nosniff"),
    # The link's id is the key to its media: never handed on to another site.
    ("Referrer-Policy", "no-referrer"),
    ("Cache-Control", "no-store"),
]
MAX_FORM = 8 << 10

STYLE = """
body { margin: 0; font: 16px/1.4 "Noto Sans", "DejaVu Sans", sans-serif; color: #ececf1; background: #111114; }
header { padding: 16px 24px; background: #1b1b20; border-bottom: 1px solid #34343c; }
header h1 { margin: 0; font-size: 22px; }
header p { margin: 4px 0 0; color: #b4b4be; }
main { padding: 24px; }
.media { display: flex; flex-wrap: wrap; gap: 24px; }
figure { margin: 0; max-width: 960px; }
figure video, figure img { display: block; max-width: 100%; max-height: 70vh; background: #000; border-radius: 6px; }
figcaption { margin-top: 8px; color: #b4b4be; }
.library figure { width: 320px; }
.library img { width: 320px; height: 180px; object-fit: cover; }
form { display: flex; flex-direction: column; max-width: 320px; }
label { margin: 12px 0 4px; }
input { height: 36px; padding: 0 8px; font: inherit; color: #ececf1; background: #1b1b20; border: 1px solid #6a6a74;
  border-radius: 4px; }
button { margin-top: 20px; height: 40px; font: inherit; font-weight: bold; color: #fff; background: #0b63ce; border: 0;
  border-radius: 4px; cursor: pointer; }
.error { color: #ff8a80; }
a { color: #7ab7ff; }
"""


def page(title, body, status=200, headers=None):
    text = ("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            "<title>%s</title><style>%s</style></head><body>%s</body></html>" % (html.escape(title), STYLE, body))
    return Answer(status, text.encode("utf-8"), PAGE_HEADERS + (headers or []), content_type="text/html; charset=utf-8")


def not_found():
    return page("Not found", "<header><h1>This link leads nowhere</h1><p>The shared media were removed, or the "
                              "address is not complete.</p></header>", 404)


class Pages:
    def __init__(self, store, accounts, media):
        self.store = store
        self.accounts = accounts
        self.media = media

    def routes(self, r):
        r.add("GET", r"/v/([0-9a-f]{32})", self.shared)
        r.add("GET", r"/v/.*", lambda request: not_found())
        r.add("GET", r"/media-library/?", self.library)
        r.add("POST", r"/media-library/sign-in", self.sign_in, MAX_FORM)
        r.add("POST", r"/media-library/sign-out", self.sign_out)

    # ---- what a medium shows

    def figure(self, db, row, poster_size=None):
        """A medium as HTML: its video or picture from its first stored file, with its name; "" without a file."""
        fields = json.loads(row["fields"])
        derivative = self.media.source_derivative(db, row["id"])
        files = self.media.stored_files(db, derivative) if derivative is not None else []
        if not files:
            return ""
        extension = str(json.loads(derivative["fields"]).get("file_extension", "")).lower()
        source = self.media.signer.sign("", "GET", "/storage/files/%s/%d" % (derivative["id"], files[0][0]),
                                        DOWNLOAD_SECONDS)
        name = fields.get("content_title") or fields.get("filename") or ""
        address = html.escape(source, quote=True)
        if extension in ("mp4", "mov") and str(fields.get("type", "video")) not in ("photo", "burst", "timelapse"):
            poster = ""
            if poster_size:
                poster = ' poster="/thumbnails/kxtoken/fit-in/%dx%d/%s"' % (poster_size[0], poster_size[1],
                                                                          urllib.parse.quote(row["token"]))
            shown = '<video controls playsinline preload="metadata" src="%s"%s></video>' % (address, poster)
        else:
            shown = '<img src="%s" alt="%s">' % (address, html.escape(name, quote=True))
        return "<figure>%s<figcaption>%s</figcaption></figure>" % (shown, html.escape(name))

    # ---- a private link

    def shared(self, request, collection_id):
        with self.store.tx() as db:
            collection = db.execute("SELECT * FROM collections WHERE id = ?", (collection_id,)).fetchone()
            if collection is None:
                return not_found()
            rows = db.execute("SELECT media.* FROM collection_media JOIN media ON media.id = collection_media.medium_id"
                              " WHERE collection_media.collection_id = ? ORDER BY collection_media.rowid",
                              (collection_id,)).fetchall()
            figures = [self.figure(db, row) for row in rows]
        title = collection["title"] or "Shared media"
        shown = [f for f in figures if f]
        waiting = len(rows) - len(shown)
        note = ""
        if not rows:
            note = "<p>Nothing is shared here yet.</p>"
        elif waiting:
            note = "<p>%d more are still on their way to the cloud: look again in a moment.</p>" % waiting
        return page(title, "<header><h1>%s</h1>%s</header><main><div class=\"media\">%s</div></main>" %
                    (html.escape(title), note, "".join(shown)))

    # ---- the cloud library

    def signed_in_user(self, request):
        cookies = {}
        for part in request.header("Cookie").split(";"):
            name, _, value = part.strip().partition("=")
            cookies[name] = value
        token = cookies.get(COOKIE, "")
        with self.store.tx() as db:
            return self.accounts.user_of(token, db), token

    def library(self, request):
        user, _ = self.signed_in_user(request)
        if user is None:
            return self.sign_in_form()
        with self.store.tx() as db:
            rows = db.execute("SELECT * FROM media WHERE user_id = ? ORDER BY sequence DESC", (user["id"],)).fetchall()
            figures = [f for f in (self.figure(db, row, (640, 360)) for row in rows) if f]
        body = ("<header><h1>Your cloud library</h1><p>%s &middot; %d media</p>"
                "<form method=\"post\" action=\"/media-library/sign-out\"><button type=\"submit\">Sign Out</button>"
                "</form></header><main class=\"library\"><div class=\"media\">%s</div>%s</main>" %
                (html.escape(user["email"]), len(figures), "".join(figures),
                 "" if figures else "<p>Nothing is in your cloud library yet.</p>"))
        return page("Your cloud library", body)

    def sign_in_form(self, error="", status=200):
        message = '<p class="error" role="alert">%s</p>' % html.escape(error) if error else ""
        body = ("<header><h1>Your cloud library</h1><p>Sign in with your Kavex account.</p></header><main>%s"
                "<form method=\"post\" action=\"/media-library/sign-in\">"
                "<label for=\"email\">Email</label><input id=\"email\" name=\"email\" type=\"email\" "
                "autocomplete=\"username\" required>"
                "<label for=\"password\">Password</label><input id=\"password\" name=\"password\" type=\"password\" "
                "autocomplete=\"current-password\" required>"
                "<button type=\"submit\">Sign In</button></form></main>" % message)
        return page("Sign in", body, status)

    def form(self, request):
        if "application/x-www-form-urlencoded" not in request.header("Content-Type"):
            raise HttpError(415, {"error": "invalid_request", "error_description": "a form is expected"})
        try:
            text = request.body(MAX_FORM).decode("utf-8")
        except UnicodeDecodeError:
            text = ""
        fields = urllib.parse.parse_qs(text, keep_blank_values=True)
        return {k: v[0] for k, v in fields.items() if v}

    def sign_in(self, request):
        fields = self.form(request)
        try:
            # The grant the programs use: one check of the password, and its refusals, for both.
            answer = self.accounts.password_grant({"username": fields.get("email", ""),
                                                   "password": fields.get("password", "")}, None,
                                                  request.handler.client_address[0])
        except HttpError as refused:
            if refused.status == 429:
                return self.sign_in_form("Too many failed sign-ins. Try again in a few minutes.", 429)
            return self.sign_in_form("The email address or the password is not right.", 401)
        tokens = answer.body
        # The browser needs no renewal: the refresh token goes at once.
        if tokens.get("refresh_token"):
            with self.store.tx() as db:
                db.execute("DELETE FROM tokens WHERE hash = ?", (st.digest(tokens["refresh_token"]),))
        cookie = "%s=%s; Path=/media-library/; Max-Age=%d; Secure; HttpOnly; SameSite=Strict" % (
            COOKIE, tokens["access_token"], int(tokens.get("expires_in", 3600)))
        return Answer(303, b"", [("Location", "/media-library/"), ("Set-Cookie", cookie), ("Cache-Control", "no-store")],
                      content_type="text/html; charset=utf-8")

    def sign_out(self, request):
        self.form(request)
        user, token = self.signed_in_user(request)
        if user is not None:
            with self.store.tx() as db:
                db.execute("DELETE FROM tokens WHERE hash = ?", (st.digest(token),))
        cookie = "%s=; Path=/media-library/; Max-Age=0; Secure; HttpOnly; SameSite=Strict" % COOKIE
        return Answer(303, b"", [("Location", "/media-library/"), ("Set-Cookie", cookie), ("Cache-Control", "no-store")],
                      content_type="text/html; charset=utf-8")
