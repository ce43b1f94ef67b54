"""The music catalogue behind signed cookies: the shipped song and the songs made at build time (each in a
folder of its own, listed by that folder's catalogue), every one with its tempo and the beats of its cuts."""
import hashlib
import hmac
import json
import os
import re
import time
import zipfile

from .web import Answer, HttpError

COOKIE_SECONDS = 24 * 3600
CATALOGUE_PATH = "/music/MusicServiceCatalog.json"


def make_package(song_folder, target):
    """The song folder's files (all but the catalogue entry) as one zip, the same bytes every time."""
    tmp = target + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for name in sorted(os.listdir(song_folder)):
            path = os.path.join(song_folder, name)
            if name == "catalog_info.json" or not os.path.isfile(path):
                continue
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(path, "rb") as f:
                z.writestr(info, f.read())
    os.replace(tmp, target)


class Music:
    def __init__(self, accounts, shipped, folder, key, base_url, songs=None):
        self.accounts = accounts
        self.key = key
        self.catalogue = {"version": "1", "templates": []}
        self.packages = {}
        # The shipped song's folder is its package; a song folder of the catalogue beside it is the song's.
        if shipped and os.path.isfile(os.path.join(shipped, "catalog_info.json")):
            self.load(shipped, folder, base_url, lambda name: shipped)
        if songs and os.path.isfile(os.path.join(songs, "catalog_info.json")):
            self.load(songs, folder, base_url, lambda name: os.path.join(songs, name[:-len(".zip")]))

    def load(self, listing, folder, base_url, song_folder):
        with open(os.path.join(listing, "catalog_info.json"), encoding="utf-8") as f:
            catalogue = json.load(f)
        os.makedirs(folder, mode=0o700, exist_ok=True)
        known = {str(t.get("id")) for t in self.catalogue["templates"]}
        for template in catalogue.get("templates", []):
            name = os.path.basename(template.get("package_url", ""))
            source = song_folder(name)
            if not re.fullmatch(r"[A-Za-z0-9_.-]+\.zip", name) or name in self.packages or \
                    str(template.get("id")) in known or not os.path.isdir(source):
                continue
            package = os.path.join(folder, name)
            make_package(source, package)
            self.packages[name] = package
            template["package_url"] = "%s/music/packages/%s" % (base_url, name)
            template["package_size"] = os.path.getsize(package)
            known.add(str(template.get("id")))
            self.catalogue["templates"].append(template)
        self.catalogue["version"] = str(catalogue.get("version", self.catalogue["version"]))

    def routes(self, r):
        r.add("GET", r"/music/authorize", self.authorize)
        r.add("POST", r"/music/authorize", self.authorize)
        r.add("GET", re.escape(CATALOGUE_PATH), self.catalogue_get)
        r.add("GET", r"/music/packages/([^/]+)", self.package_get)

    def _signature(self, expires, user_id):
        return hmac.new(self.key, ("music\n%s\n%s" % (expires, user_id)).encode(), hashlib.sha256).hexdigest()

    def authorize(self, request):
        user = self.accounts.user(request)
        expires = str(int(time.time()) + COOKIE_SECONDS)
        cookies = [("KavexMusic-Expires", expires), ("KavexMusic-User", user["id"]),
                   ("KavexMusic-Signature", self._signature(expires, user["id"]))]
        return Answer(200, {}, [("Set-Cookie", "%s=%s" % c) for c in cookies])

    def check_cookies(self, request):
        jar = {}
        for line in request.headers.get_all("Cookie") or []:
            for part in line.split(";"):
                if "=" in part:
                    k, v = part.split("=", 1)
                    jar.setdefault(k.strip(), v.strip())
        expires, user_id, signature = (jar.get(k, "") for k in ("KavexMusic-Expires", "KavexMusic-User",
                                                                 "KavexMusic-Signature"))
        if not hmac.compare_digest(signature, self._signature(expires, user_id)) or not expires.isdigit() or \
                int(expires) < time.time():
            raise HttpError(403, {"error": "access_denied", "error_description": "no music authorisation"})

    def catalogue_get(self, request):
        self.check_cookies(request)
        return Answer(200, self.catalogue)

    def package_get(self, request, name):
        self.check_cookies(request)
        if name not in self.packages:
            raise HttpError(404, {"error": "not_found"})
        return Answer(200, file=self.packages[name], content_type="application/zip")
