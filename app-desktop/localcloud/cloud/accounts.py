"""Accounts, sign-in and tokens, the account profile, devices and geo-IP."""
import hashlib
import hmac
import locale
import os
import re
import secrets
import threading
import time

from . import store as st
from .pki import PkiError
from .web import Answer, HttpError, field_errors, oauth_error

ACCESS_SECONDS = 3600
REFRESH_SECONDS = 60 * 86400
SCRYPT = {"n": 1 << 14, "r": 8, "p": 1}
EMAIL = re.compile(r"^[^@\s]+@[^@\s]+\.[^@\s]+$")
NO_STORE = [("Cache-Control", "no-store")]


def hash_password(password):
    salt = secrets.token_bytes(16)
    key = hashlib.scrypt(password.encode("utf-8"), salt=salt, dklen=32, **SCRYPT)
    return "scrypt$%d$%d$%d$%s$%s" % (SCRYPT["n"], SCRYPT["r"], SCRYPT["p"], salt.hex(), key.hex())


def check_password(password, stored):
    try:
        kind, n, r, p, salt, key = stored.split("$")
        if kind != "scrypt":
            return False
        got = hashlib.scrypt(password.encode("utf-8"), salt=bytes.fromhex(salt), dklen=len(key) // 2,
                             n=int(n), r=int(r), p=int(p))
    except (ValueError, TypeError):
        return False
    return hmac.compare_digest(got.hex(), key)


# An unknown account costs as much as a wrong password.
_DUMMY_HASH = hash_password(secrets.token_hex(8))


class SignInAttempts:
    """Failed password sign-ins per account and per client address. The last
    free failure locks its key for 15 seconds and each further one for twice
    as long as the one before (up to a quarter of an hour); a key forgets its
    failures after a quiet quarter of an hour, an account also after a sign-in
    that worked."""

    FREE = {"account": 5, "address": 20}
    FIRST_LOCK = 15
    LONGEST = 900
    QUIET = 900
    KEYS = 10000

    def __init__(self, clock=time.monotonic):
        self.clock = clock
        self.lock = threading.Lock()
        self.keys = {}  # (kind, value) -> [failures, last failure, locked until]

    def _entry(self, key, now):
        entry = self.keys.get(key)
        if entry is not None and now - entry[1] > self.QUIET and now >= entry[2]:
            del self.keys[key]
            entry = None
        return entry

    def wait(self, keys):
        """Seconds until the keys may try again; 0 when they may now."""
        now = self.clock()
        with self.lock:
            return max([int(entry[2] - now) + 1 for entry in (self._entry(k, now) for k in keys)
                        if entry is not None and entry[2] > now] or [0])

    def failed(self, keys):
        now = self.clock()
        with self.lock:
            if len(self.keys) >= self.KEYS:
                # The oldest failures go first; a flood of made-up names cannot grow this without end.
                for key in sorted(self.keys, key=lambda k: self.keys[k][1])[:len(self.keys) // 10 + 1]:
                    del self.keys[key]
            for key in keys:
                entry = self._entry(key, now) or [0, now, now]
                entry[0] += 1
                entry[1] = now
                over = entry[0] - self.FREE[key[0]]  # 0 for the last free failure
                if over >= 0:
                    entry[2] = now + min(self.FIRST_LOCK << min(over, 20), self.LONGEST)
                self.keys[key] = entry

    def succeeded(self, account_key):
        with self.lock:
            self.keys.pop(account_key, None)

# Geo-IP of a machine on its own: the country of its locale.
COUNTRIES = {
    "US": ("United States", "1", "USD"), "GB": ("United Kingdom", "44", "GBP"), "DE": ("Germany", "49", "EUR"),
    "FR": ("France", "33", "EUR"), "IT": ("Italy", "39", "EUR"), "ES": ("Spain", "34", "EUR"),
    "PT": ("Portugal", "351", "EUR"), "NL": ("Netherlands", "31", "EUR"), "CA": ("Canada", "1", "CAD"),
    "AU": ("Australia", "61", "AUD"), "JP": ("Japan", "81", "JPY"), "KR": ("South Korea", "82", "KRW"),
    "CN": ("China", "86", "CNY"), "BR": ("Brazil", "55", "BRL"), "RU": ("Russia", "7", "RUB"),
}


def locale_country():
    for name in ("LC_ALL", "LC_MESSAGES", "LANG"):
        m = re.match(r"^[a-z]{2,3}_([A-Z]{2})", os.environ.get(name, ""))
        if m:
            return m.group(1)
    try:
        m = re.match(r"^[a-z]{2,3}_([A-Z]{2})", locale.getlocale()[0] or "")
    except ValueError:
        m = None
    return m.group(1) if m else "US"


def text_field(data, key, limit=200):
    value = data.get(key)
    if value is None:
        return None
    if not isinstance(value, str) or len(value) > limit:
        raise field_errors(422, [(key, 5010, "%s is not valid" % key)])
    return value


class Accounts:
    def __init__(self, store, clients, provisioning_key, pki, base_url):
        self.attempts = SignInAttempts()
        self.store = store
        self.clients = clients  # client id -> client secret
        self.provisioning_key = provisioning_key
        self.pki = pki
        self.base_url = base_url

    def routes(self, router):
        router.add("POST", r"/v1/oauth2/token", self.token)
        router.add("GET", r"/v1/oauth2/me", self.me)
        router.add("POST", r"/v1/users", self.create_user)
        router.add("POST", r"/auth/link", self.link_identity)
        router.add("GET", r"/v1/accounts/([^/]+)", self.account)
        router.add("PUT", r"/v1/accounts/([^/]+)", self.update_account)
        router.add("GET", r"/v1/locations/geoip\.json", self.geoip)
        router.add("POST", r"/devices/([^/]+)", self.provision)
        router.add("PUT", r"/devices/([^/]+)/user", self.authorize_device)
        router.add("GET", r"/devices/([^/]+)/user", self.authenticate_device)
        router.add("DELETE", r"/devices/([^/]+)/user", self.deauthorize_device)

    # ---- tokens

    def issue(self, db, user_id, scope, refresh=True):
        now = int(time.time())
        db.execute("DELETE FROM tokens WHERE expires_at < ?", (now,))
        access = st.new_secret()
        db.execute("INSERT INTO tokens VALUES (?, 'access', ?, ?, ?)", (st.digest(access), user_id, scope,
                                                                        now + ACCESS_SECONDS))
        answer = {"access_token": access, "token_type": "bearer", "expires_in": ACCESS_SECONDS}
        if refresh:
            token = st.new_secret()
            db.execute("INSERT INTO tokens VALUES (?, 'refresh', ?, ?, ?)", (st.digest(token), user_id, scope,
                                                                             now + REFRESH_SECONDS))
            answer["refresh_token"] = token
            answer["scope"] = scope or "public"
        return answer

    def user_of(self, token, db):
        if not token:
            return None
        row = db.execute("SELECT users.* FROM tokens JOIN users ON users.id = tokens.user_id "
                         "WHERE tokens.hash = ? AND tokens.kind = 'access' AND tokens.expires_at > ?",
                         (st.digest(token), int(time.time()))).fetchone()
        return row

    def user(self, request):
        """The signed-in user of the request's bearer token, or 401."""
        with self.store.tx() as db:
            row = self.user_of(request.bearer(), db)
        if row is None:
            raise HttpError(401, {"error": "invalid_token", "error_description": "sign in again"},
                            [("WWW-Authenticate", 'Bearer error="invalid_token"')])
        return row

    def token(self, request):
        body = request.json()
        client_id, secret = body.get("client_id"), body.get("client_secret")
        known = self.clients.get(client_id) if isinstance(client_id, str) else None
        if known is None or not isinstance(secret, str) or not hmac.compare_digest(known, secret):
            raise oauth_error(401, "invalid_client", "unknown client")
        grant = body.get("grant_type")
        scope = body.get("scope") if isinstance(body.get("scope"), str) else None
        if grant == "password":
            return self.password_grant(body, scope, request.handler.client_address[0])
        if grant == "refresh_token":
            return self.refresh_grant(body)
        if grant == "assertion":
            raise oauth_error(400, "unsupported_grant_type",
                              "outside identity providers are not available on this cloud")
        raise oauth_error(400, "unsupported_grant_type", "unknown grant type")

    def password_grant(self, body, scope, address):
        email, password = body.get("username"), body.get("password")
        if not isinstance(email, str) or not isinstance(password, str) or len(password) > 1024:
            raise oauth_error(401, "invalid_grant", "bad credentials")
        # Known or not, an account name has its own count; so has the address.
        keys = [("account", email.strip().lower()[:254]), ("address", address)]
        wait = self.attempts.wait(keys)
        if wait:
            raise HttpError(429, {"error": "too_many_attempts",
                                  "error_description": "too many failed sign-ins; try again in %d seconds" % wait},
                            [("Retry-After", str(wait))])
        with self.store.tx() as db:
            row = db.execute("SELECT id, password_hash FROM users WHERE email = ?", (email.strip(),)).fetchone()
        matches = check_password(password, row["password_hash"] if row else _DUMMY_HASH)
        if row is None or not matches:
            self.attempts.failed(keys)
            raise oauth_error(401, "invalid_grant", "bad credentials")
        self.attempts.succeeded(keys[0])
        with self.store.tx() as db:
            return Answer(200, self.issue(db, row["id"], scope), NO_STORE)

    def refresh_grant(self, body):
        token = body.get("refresh_token")
        if not isinstance(token, str):
            raise oauth_error(401, "invalid_grant", "no refresh token")
        with self.store.tx() as db:
            row = db.execute("SELECT user_id, scope FROM tokens WHERE hash = ? AND kind = 'refresh' AND "
                             "expires_at > ?", (st.digest(token), int(time.time()))).fetchone()
            if row is None:
                raise oauth_error(401, "invalid_grant", "the refresh token is not valid")
            # Each refresh token is good for one renewal.
            db.execute("DELETE FROM tokens WHERE hash = ?", (st.digest(token),))
            return Answer(200, self.issue(db, row["user_id"], row["scope"]), NO_STORE)

    def me(self, request):
        user = self.user(request)
        return Answer(200, {"kavex_user_id": user["id"], "email": user["email"]}, NO_STORE)

    # ---- accounts

    def create_user(self, request):
        data = request.json().get("user")
        if not isinstance(data, dict):
            raise field_errors(422, [("user", 5010, "no user")])
        errors = []
        email = data.get("email")
        email = email.strip() if isinstance(email, str) else ""
        password = data.get("password")
        if not email:
            errors.append(("email", 5001, "Please enter an email address."))
        elif len(email) > 254 or not EMAIL.match(email):
            errors.append(("email", 5010, "The email address is not valid."))
        if not isinstance(password, str) or len(password) < 8:
            errors.append(("password", 5006, "The password needs at least 8 characters."))
        elif len(password) > 1024:
            errors.append(("password", 5010, "The password is too long."))
        elif email:
            name = email.split("@")[0].lower()
            if name and (name in password.lower() or password.lower() in name):
                errors.append(("password", 5010, "The password cannot contain the email address."))
        confirmation = data.get("password_confirmation")
        if confirmation is not None and confirmation != password:
            errors.append(("password_confirmation", 5010, "The passwords differ."))
        if data.get("guest") is True:
            errors.append(("guest", 5010, "Guest accounts are not offered."))
        fields = {}
        for key in ("first_name", "last_name", "country", "language", "legal_country"):
            value = data.get(key)
            if value is not None and (not isinstance(value, str) or len(value) > 100):
                errors.append((key, 5010, "%s is not valid" % key))
            fields[key] = value
        if errors:
            raise field_errors(422, errors)
        password_hash = hash_password(password)
        now = int(time.time())
        with self.store.tx() as db:
            if db.execute("SELECT 1 FROM users WHERE email = ?", (email,)).fetchone():
                raise field_errors(422, [("email", 5005, "An account with that email already exists.")])
            user_id = st.new_id()
            number = db.execute("SELECT coalesce(max(number), 0) + 1 FROM users").fetchone()[0]
            opt_in = 1 if data.get("analytics_opt_in") is True else 0
            db.execute("INSERT INTO users (id, number, email, password_hash, first_name, last_name, country, "
                       "language, legal_country, newsletter, analytics_opt_in, analytics_opt_in_date, created_at, "
                       "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       (user_id, number, email, password_hash, fields["first_name"], fields["last_name"],
                        fields["country"], fields["language"], fields["legal_country"],
                        1 if data.get("newsletter_signup") is True else 0, opt_in,
                        time.strftime("%Y-%m-%d") if "analytics_opt_in" in data else None, now, now))
        return Answer(201, {"id": user_id, "email": email, "guest": False, "confirmed": True, "suspended": False,
                            "locked": False, "roles": []})

    def link_identity(self, request):
        raise HttpError(422, {"errors": [{"code": 6501, "description":
                                          "outside identity providers are not available on this cloud"}]})

    def account_json(self, user):
        last = user["last_name"] or ""
        out = {"id": user["number"], "kavex_user_id": user["id"], "first_name": user["first_name"],
               "last_name": user["last_name"], "last_initial": last[:1] or None, "country": user["country"],
               "nickname": user["first_name"], "newsletter_signup": user["newsletter"],
               "analytics_opt_in": user["analytics_opt_in"], "analytics_opt_in_date": user["analytics_opt_in_date"],
               "geo_privacy": user["geo_privacy"], "profile_photo_id": user["profile_photo_id"],
               "created_at": user["created_at"], "updated_at": user["updated_at"], "links": {}, "interests": {}}
        return {k: v for k, v in out.items() if v is not None}

    def own_account(self, request, user_id):
        user = self.user(request)
        if user["id"] != user_id:
            raise HttpError(403, {"error": "forbidden", "error_description": "not your account"})
        return user

    def account(self, request, user_id):
        return Answer(200, self.account_json(self.own_account(request, user_id)), [("Cache-Control", "no-cache")])

    def update_account(self, request, user_id):
        self.own_account(request, user_id)
        data = request.json()
        changes = {}
        for key in ("analytics_opt_in", "geo_privacy"):
            if key in data:
                value = data[key]
                if isinstance(value, bool):
                    value = int(value)
                if value not in (0, 1):
                    raise field_errors(422, [(key, 5010, "%s is 0 or 1" % key)])
                changes[key] = value
        for key in ("first_name", "last_name", "country", "profile_photo_id"):
            if key in data:
                changes[key] = text_field(data, key, 100)
        if "analytics_opt_in" in changes:
            changes["analytics_opt_in_date"] = time.strftime("%Y-%m-%d")
        with self.store.tx() as db:
            if changes:
                changes["updated_at"] = int(time.time())
                db.execute("UPDATE users SET %s WHERE id = ?" % ", ".join("%s = ?" % k for k in changes),
                           (*changes.values(), user_id))
            user = db.execute("SELECT * FROM users WHERE id = ?", (user_id,)).fetchone()
        return Answer(200, self.account_json(user))

    def geoip(self, request):
        code = locale_country()
        name, phone, currency = COUNTRIES.get(code, (code, "", ""))
        return Answer(200, {"name": name, "code": code, "phone": phone, "country": code, "dc": "local",
                            "currency": currency})

    # ---- devices

    def sat_of(self, device_id):
        text = "%s-%s" % (self.provisioning_key, device_id)
        return hashlib.sha256(text.encode("utf-8")).hexdigest().upper()

    def provision(self, request, device_id):
        if not device_id or len(device_id) > 1024:
            raise oauth_error(400, "invalid_request", "bad device id")
        body = request.json()
        auth = body.get("authentication")
        sat = auth.get("sat") if isinstance(auth, dict) else None
        if not isinstance(sat, str) or not hmac.compare_digest(sat, self.sat_of(device_id)):
            raise oauth_error(403, "forbidden", "the device's authentication value is not valid")
        answer = {}
        csr = body.get("iot_csr")
        if isinstance(csr, str) and csr.strip():
            try:
                answer["iot_certificate_pem"] = self.pki.sign_device_request(csr, device_id)
            except PkiError as e:
                raise oauth_error(400, "invalid_request", "the certificate request is not valid: %s" % e)
            answer["root_certificate"] = self.pki.ca_pem()
            # Nothing here carries device messages; the address only completes the answer.
            answer["mqtt_url"] = "mqtts://127.0.0.1:0"
        token = st.new_secret()
        with self.store.tx() as db:
            # A provisioned device starts without a user: it is authorised anew.
            db.execute("INSERT INTO devices VALUES (?, ?, NULL, ?) ON CONFLICT(id) DO UPDATE SET "
                       "token_hash = excluded.token_hash, user_id = NULL", (device_id, st.digest(token),
                                                                             int(time.time())))
        answer["device_access_token"] = token
        return Answer(201, answer, NO_STORE)

    def device(self, db, device_id, request, unknown_status=404):
        row = db.execute("SELECT * FROM devices WHERE id = ?", (device_id,)).fetchone()
        if row is None:
            raise oauth_error(unknown_status, "not_found", "the device is not provisioned")
        token = request.header("Device-Access-Token").strip()
        if not token or not hmac.compare_digest(st.digest(token), row["token_hash"]):
            raise oauth_error(403, "forbidden", "the device access token is not valid")
        return row

    def authorize_device(self, request, device_id):
        user = self.user(request)
        with self.store.tx() as db:
            self.device(db, device_id, request)
            db.execute("UPDATE devices SET user_id = ? WHERE id = ?", (user["id"], device_id))
        return Answer(200, {})

    def authenticate_device(self, request, device_id):
        with self.store.tx() as db:
            row = self.device(db, device_id, request, unknown_status=410)
            if row["user_id"] is None:
                raise oauth_error(401, "unauthorized", "the device is not authorised for a user")
            answer = self.issue(db, row["user_id"], "public", refresh=False)
        return Answer(200, answer, NO_STORE)

    def deauthorize_device(self, request, device_id):
        user = self.user(request)
        with self.store.tx() as db:
            row = db.execute("SELECT user_id FROM devices WHERE id = ?", (device_id,)).fetchone()
            if row is None:
                raise oauth_error(404, "not_found", "the device is not provisioned")
            if row["user_id"] not in (None, user["id"]):
                raise oauth_error(403, "forbidden", "the device belongs to another account")
            db.execute("UPDATE devices SET user_id = NULL WHERE id = ?", (device_id,))
        return Answer(204)
