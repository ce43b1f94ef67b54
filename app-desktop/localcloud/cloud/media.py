"""Cloud media: records, derivatives, uploads straight to storage, downloads,
play and thumbnail addresses, moments, collections and the upload rules."""
import json
import math
import os
import re
import shutil
import socket
import subprocess
import threading
import time

from . import store as st
from .web import MAX_JSON_BODY, Answer, HttpError, copy_body, field_errors

# What a client may write into a media record, by kind.
MEDIA_TEXTS = ("camera_model", "captured_at", "client_updated_at", "content_description", "content_source",
               "content_title", "content_type", "external_url", "file_extension", "filename", "location",
               "location_name", "music_track_artist", "music_track_name", "parent_id", "products", "tags",
               "verticals", "upload_completed_at")
MEDIA_TYPES = ("photo", "video", "burst", "timelapse", "timelapsevideo", "loopedvideo", "loopvideo", "session",
               "continuous", "externalvideo")
COMPOSITIONS = ("clip", "edit", "zuno", "auto_edit")
ORDERS = ("created_at", "updated_at", "captured_at", "content_title")
DERIVATIVE_TEXTS = ("camera_positions", "client_updated_at", "label", "profile", "transcode_source", "type")
DERIVATIVE_INTS = ("bitrate", "height", "width", "item_count", "revision_number")
EXTENSION = re.compile(r"[A-Za-z0-9]{1,10}")
CONTENT_TYPES = {"mp4": "video/mp4", "mov": "video/quicktime", "jpg": "image/jpeg", "jpeg": "image/jpeg",
                 "png": "image/png", "zip": "application/zip"}
DOWNLOAD_SECONDS = 6 * 3600
MAX_FILE = 1 << 40
MAX_PARTS = 10000
MAX_IDS = 1000  # ids in one request; each is a look-up (and a query variable)

# The cloud keeps every file as it came: one source rendition of each kind.
RULES = {"rules": [{"rule_name": "source", "match_criteria": {"media_types": ["video", "photo", "burst", "timelapse"]},
                    "task": {"task_type": "transcode", "preset": {"derivative_type": "source"}},
                    "labels": {"upload": "source"}}]}


def bad(key, code=5010, text=None, embedded=False):
    return field_errors(422, [(key, code, text or "%s is not valid" % key)], embedded)


def ids_of(request, name="ids"):
    text = request.arg(name, "")
    ids = [i.strip() for i in text.split(",") if i.strip()]
    if not ids:
        raise HttpError(400, {"error": "invalid_request", "error_description": "no %s" % name})
    if len(ids) > MAX_IDS:
        raise HttpError(400, {"error": "invalid_request", "error_description": "more than %d %s" % (MAX_IDS, name)})
    return ids


def pages(request, items):
    """The items of the asked page and the "_pages" object."""
    per_page = request.int_arg("per_page", 0)
    page = max(1, request.int_arg("page", 1))
    total = len(items)
    if per_page < 1:
        per_page = max(total, 1)
    per_page = min(per_page, MAX_PARTS)
    shown = items[(page - 1) * per_page:page * per_page]
    return shown, {"current_page": page, "per_page": per_page, "total_items": total,
                   "total_pages": max(1, math.ceil(total / per_page))}


def only(record, fields):
    """The record cut down to the fields asked for; "id" always stays."""
    if not fields:
        return record
    wanted = set(f.strip() for f in fields.split(",")) | {"id"}
    return {k: v for k, v in record.items() if k in wanted}


def text_value(data, key, limit=4096):
    value = data[key]
    if value is not None and (not isinstance(value, str) or len(value) > limit):
        raise bad(key, 1003)
    return value


class Media:
    def __init__(self, store, accounts, folder, signer, base_url, log):
        self.store = store
        self.accounts = accounts
        self.files = os.path.join(folder, "Files")
        self.parts = os.path.join(folder, "Uploads")
        self.thumbnails = os.path.join(folder, "Thumbnails")
        for f in (self.files, self.parts, self.thumbnails):
            os.makedirs(f, mode=0o700, exist_ok=True)
        self.signer = signer
        self.base_url = base_url
        self.log = log
        self.thumbnail_lock = threading.Lock()

    def routes(self, r):
        r.add("POST", r"/media", self.create, MAX_JSON_BODY)  # camera metadata of up to 1 MiB
        r.add("GET", r"/media", self.index)
        r.add("DELETE", r"/media", self.delete)
        r.add("GET", r"/media/search", self.search)
        r.add("PUT", r"/media/([^/]+)", self.update, MAX_JSON_BODY)
        r.add("GET", r"/media/([^/]+)/moments", self.moment_list)
        r.add("GET", r"/media/([^/]+)/derivatives", self.derivatives_of)
        r.add("GET", r"/media/([^/]+)/download", self.download)
        r.add("POST", r"/moments", self.moment_create)
        r.add("DELETE", r"/moments", self.moment_delete)
        r.add("GET", r"/playurl/([^/]+)", self.play_url)
        r.add("GET", r"/thumbnails/kxtoken/fit-in/(\d{1,9})x(\d{1,9})/([^/]+)", self.thumbnail)
        r.add("POST", r"/derivatives", self.derivative_create)
        r.add("PUT", r"/derivatives/([^/]+)", self.derivative_update)
        r.add("GET", r"/derivatives/search", self.derivative_search)
        r.add("POST", r"/user-uploads", self.upload_create)
        r.add("GET", r"/user-uploads/([^/]+)", self.upload_show)
        r.add("PUT", r"/user-uploads/([^/]+)", self.upload_update)
        r.add("PUT", r"/storage/uploads/([0-9a-f]+)/(\d{1,9})", self.part_put, MAX_FILE)
        r.add("GET", r"/storage/files/([0-9a-f]+)/(\d{1,9})", self.file_get)
        r.add("POST", r"/collections", self.collection_create)
        r.add("PUT", r"/collections/([^/]+)", self.collection_update, MAX_JSON_BODY)  # long lists of ids
        r.add("DELETE", r"/collections/([^/]+)", self.collection_delete)
        r.add("GET", r"/pelorin/([^/]+)/rules", self.rules)

    # ---- records

    def medium_row(self, db, user, medium_id):
        row = db.execute("SELECT * FROM media WHERE id = ? AND user_id = ?", (medium_id, user["id"])).fetchone()
        if row is None:
            raise HttpError(404, {"error": "not_found", "error_description": "no such medium"})
        return row

    def source_derivative(self, db, medium_id):
        rows = db.execute("SELECT * FROM derivatives WHERE medium_id = ? ORDER BY sequence", (medium_id,)).fetchall()
        for row in rows:
            if json.loads(row["fields"]).get("type", "").lower() == "source":
                return row
        return rows[0] if rows else None

    def medium_json(self, db, row):
        out = json.loads(row["fields"])
        out["id"] = row["id"]
        out["token"] = row["token"]
        out["moments_count"] = db.execute("SELECT count(*) FROM moments WHERE medium_id = ?",
                                          (row["id"],)).fetchone()[0]
        source = self.source_derivative(db, row["id"])
        if source is not None:
            d = json.loads(source["fields"])
            out["item_count"] = d.get("item_count", 1)
            out["file_size"] = int(d.get("file_size", "0"))
            if d.get("width") and d.get("height"):
                out["resolution"] = "%dx%d" % (d["width"], d["height"])
        return out

    def writable(self, data, update):
        """The client's fields, checked; a value that cannot be right is refused with 1003."""
        out = {}
        for key in MEDIA_TEXTS:
            if key in data:
                out[key] = text_value(data, key)
        if "camera_metadata" in data:
            value = text_value(data, "camera_metadata", 1 << 20)
            try:
                out["camera_metadata"] = json.loads(value) if value is not None else None
            except ValueError:
                out["camera_metadata"] = value
        if "composition" in data:
            if data["composition"] not in COMPOSITIONS:
                raise bad("composition", 1003)
            out["composition"] = data["composition"]
        if "source_duration" in data:
            try:
                out["source_duration"] = float(data["source_duration"])
            except (TypeError, ValueError):
                raise bad("source_duration", 1003)
            if not math.isfinite(out["source_duration"]) or out["source_duration"] < 0:
                raise bad("source_duration", 1003)
        for key in ("on_public_profile", "upload_complete"):
            if key in data:
                if not isinstance(data[key], bool):
                    raise bad(key, 1003)
                out[key] = data[key]
        for key, low, high in (("revision_number", 0, 1 << 31), ("orientation", 1, 8)):
            if key in data:
                if isinstance(data[key], bool) or not isinstance(data[key], int) or not low <= data[key] <= high:
                    raise bad(key, 1003)
                out[key] = data[key]
        if not update:
            kind = data.get("type")
            if not isinstance(kind, str) or kind.lower() not in MEDIA_TYPES:
                raise bad("type", 5011, "unsupported media type", embedded=True)
            out["type"] = kind
        return out

    def create(self, request):
        user = self.accounts.user(request)
        data = request.json()
        fields = self.writable(data, update=False)
        fields.pop("upload_complete", None)
        now = st.iso_now()
        fields.update({"kavex_user_id": user["id"], "created_at": now, "updated_at": now,
                       "ready_to_view": "uploading", "revision_number": fields.get("revision_number", 0),
                       "play_as": "video" if "video" in fields["type"].lower() else "photo"})
        with self.store.tx() as db:
            row = (st.new_id(), user["id"], st.new_secret(), json.dumps(fields), self.store.next_sequence(db, "media"))
            db.execute("INSERT INTO media VALUES (?, ?, ?, ?, ?)", row)
            out = self.medium_json(db, db.execute("SELECT * FROM media WHERE id = ?", (row[0],)).fetchone())
        return Answer(201, out)

    def update(self, request, medium_id):
        user = self.accounts.user(request)
        data = request.json()
        changes = self.writable(data, update=True)
        with self.store.tx() as db:
            row = self.medium_row(db, user, medium_id)
            fields = json.loads(row["fields"])
            complete = changes.pop("upload_complete", None)
            fields.update(changes)
            if complete:
                fields["upload_completed_at"] = fields.get("upload_completed_at") or st.iso_now()
                fields["ready_to_view"] = "ready"
            if "revision_number" not in changes:
                fields["revision_number"] = fields.get("revision_number", 0) + 1
            fields["updated_at"] = st.iso_now()
            db.execute("UPDATE media SET fields = ? WHERE id = ?", (json.dumps(fields), medium_id))
            out = self.medium_json(db, self.medium_row(db, user, medium_id))
        return Answer(200, out)

    def index(self, request):
        user = self.accounts.user(request)
        fields = request.arg("fields", "")
        media, errors = [], []
        with self.store.tx() as db:
            for medium_id in ids_of(request):
                row = db.execute("SELECT * FROM media WHERE id = ? AND user_id = ?", (medium_id, user["id"])).fetchone()
                if row is None:
                    errors.append({"id": medium_id, "code": 404, "description": "no such medium"})
                else:
                    media.append(only(self.medium_json(db, row), fields))
        return Answer(200, {"_embedded": {"media": media, "errors": errors}})

    def search(self, request):
        user = self.accounts.user(request)
        order = request.arg("order_by", "") or "-created_at"
        descending = order.startswith("-") or order.lower().endswith(" desc")
        key = order.lstrip("-+").split(" ")[0]
        if key not in ORDERS:
            raise HttpError(400, {"error": "invalid_request", "error_description": "cannot order by %s" % key})
        kinds = [t.strip().lower() for t in request.arg("type", "").split(",") if t.strip()]
        text = request.arg("search_text", "").lower()
        tagged = request.arg("lumitaged", "")
        with self.store.tx() as db:
            records = [self.medium_json(db, row) for row in
                       db.execute("SELECT * FROM media WHERE user_id = ? ORDER BY sequence", (user["id"],))]
        if kinds:
            records = [r for r in records if r.get("type", "").lower() in kinds]
        if text:
            keys = ("content_title", "content_description", "filename", "tags", "location_name")
            records = [r for r in records if any(text in str(r.get(k) or "").lower() for k in keys)]
        if tagged in ("true", "false"):
            records = [r for r in records if (r["moments_count"] > 0) == (tagged == "true")]
        records.sort(key=lambda r: str(r.get(key) or ""), reverse=descending)
        shown, info = pages(request, records)
        fields = request.arg("fields", "")
        return Answer(200, {"_embedded": {"media": [only(r, fields) for r in shown]}, "_pages": info})

    def delete(self, request):
        user = self.accounts.user(request)
        gone, errors, folders = [], [], []
        with self.store.tx() as db:
            for medium_id in ids_of(request):
                if db.execute("SELECT 1 FROM media WHERE id = ? AND user_id = ?", (medium_id, user["id"])).fetchone():
                    folders += [r[0] for r in db.execute("SELECT id FROM derivatives WHERE medium_id = ?",
                                                         (medium_id,))]
                    db.execute("DELETE FROM media WHERE id = ?", (medium_id,))
                    gone.append({"id": medium_id})
                else:
                    errors.append({"id": medium_id, "code": 404, "description": "no such medium"})
        for d in folders:
            shutil.rmtree(os.path.join(self.files, d), ignore_errors=True)
        return Answer(200, {"_embedded": {"media": gone, "errors": errors}})

    # ---- moments

    def moment_json(self, row):
        return {k: row[k] for k in ("id", "medium_id", "time", "frame") if row[k] is not None}

    def moment_list(self, request, medium_id):
        user = self.accounts.user(request)
        with self.store.tx() as db:
            self.medium_row(db, user, medium_id)
            rows = db.execute("SELECT * FROM moments WHERE medium_id = ? ORDER BY id", (medium_id,)).fetchall()
        shown, info = pages(request, [self.moment_json(r) for r in rows])
        return Answer(200, {"_embedded": {"moments": shown}, "_pages": info})

    def moment_create(self, request):
        user = self.accounts.user(request)
        data = request.json()
        medium_id = data.get("medium_id")
        times, frames = data.get("time"), data.get("frame")
        values = times if times is not None else frames
        if (times is None) == (frames is None) or not isinstance(values, list) or not values or any(
                isinstance(v, bool) or not isinstance(v, int) or v < 0 for v in values):
            raise bad("time", 5010, "give times or frames, whole numbers from 0")
        with self.store.tx() as db:
            if not isinstance(medium_id, str) or db.execute("SELECT 1 FROM media WHERE id = ? AND user_id = ?",
                                                            (medium_id, user["id"])).fetchone() is None:
                raise bad("medium_id", 5010, "no such medium")
            made = []
            for v in values:
                cursor = db.execute("INSERT INTO moments (medium_id, time, frame) VALUES (?, ?, ?)",
                                    (medium_id, v if times is not None else None, v if frames is not None else None))
                made.append(self.moment_json(db.execute("SELECT * FROM moments WHERE id = ?",
                                                        (cursor.lastrowid,)).fetchone()))
        return Answer(201, {"_embedded": {"moments": made}})

    def moment_delete(self, request):
        user = self.accounts.user(request)
        gone, errors = [], []
        with self.store.tx() as db:
            for text in ids_of(request):
                row = db.execute("SELECT moments.id FROM moments JOIN media ON media.id = moments.medium_id "
                                 "WHERE moments.id = ? AND media.user_id = ?",
                                 (int(text) if re.fullmatch(r"[0-9]{1,18}", text) else -1, user["id"])).fetchone()
                if row is None:
                    errors.append({"id": text, "code": 404, "description": "no such moment"})
                else:
                    db.execute("DELETE FROM moments WHERE id = ?", (row[0],))
                    gone.append({"id": row[0]})
        return Answer(200, {"_embedded": {"moments": gone, "errors": errors}})

    # ---- derivatives and uploads

    def derivative_json(self, row):
        out = json.loads(row["fields"])
        out["id"] = row["id"]
        out["medium_id"] = row["medium_id"]
        return out

    def derivative_row(self, db, user, derivative_id):
        row = db.execute("SELECT derivatives.* FROM derivatives JOIN media ON media.id = derivatives.medium_id "
                         "WHERE derivatives.id = ? AND media.user_id = ?", (derivative_id, user["id"])).fetchone()
        if row is None:
            raise HttpError(404, {"error": "not_found", "error_description": "no such derivative"})
        return row

    def derivative_fields(self, data, fields, embedded):
        for key in DERIVATIVE_TEXTS:
            if key in data:
                if not isinstance(data[key], str) or not data[key] or len(data[key]) > 200:
                    raise bad(key, embedded=embedded)
                fields[key] = data[key]
        for key in DERIVATIVE_INTS:
            if key in data:
                if isinstance(data[key], bool) or not isinstance(data[key], int):
                    raise bad(key, embedded=embedded)
                # A negative number stands for "not given".
                if data[key] >= 0:
                    fields[key] = data[key]
        if "fps" in data:
            if isinstance(data["fps"], bool) or not isinstance(data["fps"], (int, float)) or data["fps"] < 0:
                raise bad("fps", embedded=embedded)
            fields["fps"] = float(data["fps"])
        if "file_extension" in data:
            if not isinstance(data["file_extension"], str) or not EXTENSION.fullmatch(data["file_extension"]):
                raise bad("file_extension", embedded=embedded)
            fields["file_extension"] = data["file_extension"].lower()
        if "zemi" in data:
            if not isinstance(data["zemi"], str) or len(data["zemi"]) > 200:
                raise bad("zemi", embedded=embedded)
            fields["zemi"] = data["zemi"]
        if fields.get("item_count", 1) < 1 or fields.get("item_count", 1) > 10000:
            raise bad("item_count", embedded=embedded)
        return fields

    def uploaded_items(self, db, derivative_id):
        return {r[0]: r[1] for r in db.execute("SELECT item_number, file_size FROM uploads WHERE derivative_id = ? "
                                               "AND complete = 1", (derivative_id,))}

    def derivative_create(self, request):
        user = self.accounts.user(request)
        data = request.json()
        for key in ("camera_positions", "file_extension", "label", "medium_id", "type"):
            if not isinstance(data.get(key), str) or not data[key]:
                raise bad(key, 5001, "%s is missing" % key, embedded=True)
        now = st.iso_now()
        fields = self.derivative_fields(data, {"available": False, "item_count": 1, "revision_number": 0,
                                               "file_size": "0", "kavex_user_id": user["id"], "created_at": now,
                                               "updated_at": now}, embedded=True)
        fields["available"] = False
        with self.store.tx() as db:
            medium = db.execute("SELECT * FROM media WHERE id = ? AND user_id = ?",
                                (data["medium_id"], user["id"])).fetchone()
            if medium is None:
                raise bad("medium_id", 5010, "no such medium", embedded=True)
            derivative_id = st.new_id()
            db.execute("INSERT INTO derivatives VALUES (?, ?, ?, ?, ?)",
                       (derivative_id, medium["id"], fields.get("zemi"), json.dumps(fields),
                        self.store.next_sequence(db, "derivatives")))
            medium_fields = json.loads(medium["fields"])
            if fields["type"].lower() == "source" and fields.get("zemi") and not medium_fields.get("source_zemi"):
                medium_fields["source_zemi"] = fields["zemi"]
                db.execute("UPDATE media SET fields = ? WHERE id = ?", (json.dumps(medium_fields), medium["id"]))
            out = self.derivative_json(db.execute("SELECT * FROM derivatives WHERE id = ?",
                                                  (derivative_id,)).fetchone())
        return Answer(201, out)

    def derivative_update(self, request, derivative_id):
        user = self.accounts.user(request)
        data = request.json()
        with self.store.tx() as db:
            row = self.derivative_row(db, user, derivative_id)
            fields = self.derivative_fields(data, json.loads(row["fields"]), embedded=False)
            if "available" in data:
                if not isinstance(data["available"], bool):
                    raise bad("available")
                if data["available"]:
                    items = self.uploaded_items(db, derivative_id)
                    missing = [n for n in range(1, fields.get("item_count", 1) + 1) if n not in items]
                    if missing:
                        raise bad("available", 5010, "item %d of the derivative is not uploaded" % missing[0])
                fields["available"] = data["available"]
            fields["updated_at"] = st.iso_now()
            db.execute("UPDATE derivatives SET fields = ?, zemi = ? WHERE id = ?",
                       (json.dumps(fields), fields.get("zemi"), derivative_id))
            out = self.derivative_json(self.derivative_row(db, user, derivative_id))
        return Answer(200, out)

    def derivatives_of(self, request, medium_id):
        user = self.accounts.user(request)
        with self.store.tx() as db:
            self.medium_row(db, user, medium_id)
            rows = db.execute("SELECT * FROM derivatives WHERE medium_id = ? ORDER BY sequence", (medium_id,))
            found = [only(self.derivative_json(r), request.arg("fields", "")) for r in rows]
        return Answer(200, {"_embedded": {"derivatives": found}})

    def derivative_search(self, request):
        user = self.accounts.user(request)
        zemis = ids_of(request, "zemis")
        with self.store.tx() as db:
            rows = db.execute("SELECT derivatives.* FROM derivatives JOIN media ON media.id = derivatives.medium_id "
                              "WHERE media.user_id = ? AND derivatives.zemi IN (%s) ORDER BY derivatives.sequence"
                              % ",".join("?" * len(zemis)), (user["id"], *zemis)).fetchall()
        shown, info = pages(request, [only(self.derivative_json(r), request.arg("fields", "")) for r in rows])
        return Answer(200, {"_embedded": {"derivatives": shown, "errors": []}, "_pages": info})

    def upload_create(self, request):
        user = self.accounts.user(request)
        data = request.json()
        number = data.get("item_number")
        with self.store.tx() as db:
            derivative_id = data.get("derivative_id")
            row = db.execute("SELECT derivatives.* FROM derivatives JOIN media ON media.id = derivatives.medium_id "
                             "WHERE derivatives.id = ? AND media.user_id = ?",
                             (derivative_id if isinstance(derivative_id, str) else "", user["id"])).fetchone()
            if row is None:
                raise bad("derivative_id", 5010, "no such derivative")
            count = json.loads(row["fields"]).get("item_count", 1)
            if isinstance(number, bool) or not isinstance(number, int) or not 1 <= number <= count:
                raise bad("item_number", 5010, "the derivative has items 1 to %d" % count)
            # A new upload of an item replaces the earlier one.
            for old in db.execute("SELECT id FROM uploads WHERE derivative_id = ? AND item_number = ?",
                                  (row["id"], number)).fetchall():
                shutil.rmtree(os.path.join(self.parts, old[0]), ignore_errors=True)
            db.execute("DELETE FROM uploads WHERE derivative_id = ? AND item_number = ? AND complete = 0",
                       (row["id"], number))
            upload_id = st.new_id()
            texts = [data.get(k) if isinstance(data.get(k), str) else None for k in ("camera_position",
                                                                                        "transcode_source")]
            db.execute("INSERT INTO uploads (id, derivative_id, item_number, camera_position, transcode_source) "
                       "VALUES (?, ?, ?, ?, ?)", (upload_id, row["id"], number, *texts))
        return Answer(201, {"id": upload_id, "derivative_id": row["id"], "item_number": number})

    def upload_of(self, db, user, derivative_id, upload_id):
        self.derivative_row(db, user, derivative_id)
        row = db.execute("SELECT * FROM uploads WHERE id = ? AND derivative_id = ?",
                         (upload_id, derivative_id)).fetchone()
        if row is None:
            raise HttpError(404, {"error": "not_found", "error_description": "no such upload"})
        return row

    @staticmethod
    def part_sizes(file_size, part_size):
        count = max(1, math.ceil(file_size / part_size))
        return [min(part_size, file_size - (k - 1) * part_size) for k in range(1, count + 1)]

    @staticmethod
    def sizes_of(values):
        try:
            file_size, part_size = int(values[0]), int(values[1])
        except (TypeError, ValueError):
            raise bad("file_size", 5010, "file_size and part_size are byte counts")
        if not 0 <= file_size <= MAX_FILE or part_size < 1:
            raise bad("file_size", 5010, "file_size and part_size are out of range")
        if math.ceil(file_size / part_size) > MAX_PARTS:
            raise bad("part_size", 5010, "more than %d parts" % MAX_PARTS)
        return file_size, part_size

    def upload_show(self, request, derivative_id):
        user = self.accounts.user(request)
        file_size, part_size = self.sizes_of((request.arg("file_size"), request.arg("part_size")))
        minutes = min(max(request.int_arg("exp_minute", 60), 1), 7 * 24 * 60)
        with self.store.tx() as db:
            row = self.upload_of(db, user, derivative_id, request.arg("id", ""))
            if row["complete"]:
                raise bad("id", 5010, "the upload is complete")
            if (row["file_size"], row["part_size"]) != (file_size, part_size):
                # Parts cut for other sizes cannot be joined into this file.
                shutil.rmtree(os.path.join(self.parts, row["id"]), ignore_errors=True)
                db.execute("UPDATE uploads SET file_size = ?, part_size = ? WHERE id = ?",
                           (file_size, part_size, row["id"]))
        sizes = self.part_sizes(file_size, part_size)
        authorizations = [{"Content-Length": str(size), "part": k, "method": "PUT",
                           "url": self.signer.sign(self.base_url, "PUT", "/storage/uploads/%s/%d" % (row["id"], k),
                                                   minutes * 60)}
                          for k, size in enumerate(sizes, 1)]
        shown, info = pages(request, authorizations)
        return Answer(200, {"_embedded": {"authorizations": shown}, "_pages": info})

    def part_put(self, request, upload_id, number):
        self.signer.check(request, "PUT")
        number = int(number)
        with self.store.tx() as db:
            row = db.execute("SELECT * FROM uploads WHERE id = ?", (upload_id,)).fetchone()
        if row is None or row["complete"] or row["file_size"] is None:
            raise HttpError(404, {"error": "NoSuchUpload"})
        sizes = self.part_sizes(row["file_size"], row["part_size"])
        if not 1 <= number <= len(sizes):
            raise HttpError(404, {"error": "NoSuchPart"})
        handler = request.handler
        if handler.headers.get("Transfer-Encoding"):
            raise HttpError(411, {"error": "MissingContentLength"})
        length = handler.content_length()
        if length != sizes[number - 1]:
            raise HttpError(400, {"error": "IncompleteBody",
                                  "error_description": "part %d has %d bytes" % (number, sizes[number - 1])})
        folder = os.path.join(self.parts, upload_id)
        os.makedirs(folder, mode=0o700, exist_ok=True)
        target = os.path.join(folder, str(number))
        tmp = "%s.%d.tmp" % (target, threading.get_ident())
        request._body = b""  # streamed here, not read as JSON
        try:
            with open(tmp, "wb") as f:
                left = copy_body(handler.rfile, length, f)
        except socket.timeout:
            handler.close_connection = True
            os.unlink(tmp)
            raise HttpError(400, {"error": "RequestTimeout"})
        if left:
            handler.close_connection = True
            os.unlink(tmp)
            raise HttpError(400, {"error": "IncompleteBody"})
        os.replace(tmp, target)
        return Answer(200)

    def upload_update(self, request, derivative_id):
        user = self.accounts.user(request)
        data = request.json()
        file_size, part_size = self.sizes_of((data.get("file_size"), data.get("part_size")))
        with self.store.tx() as db:
            row = self.upload_of(db, user, derivative_id, data.get("id") if isinstance(data.get("id"), str) else "")
            derivative = self.derivative_row(db, user, derivative_id)
        if (row["file_size"], row["part_size"]) != (file_size, part_size):
            raise bad("file_size", 5010, "the sizes differ from the authorised ones")
        if data.get("complete") is not True or row["complete"]:
            return Answer(200, {})
        folder = os.path.join(self.parts, row["id"])
        sizes = self.part_sizes(file_size, part_size)
        for k, size in enumerate(sizes, 1):
            path = os.path.join(folder, str(k))
            if not os.path.isfile(path) or os.path.getsize(path) != size:
                raise bad("part", 5010, "part %d is missing" % k)
        extension = json.loads(derivative["fields"]).get("file_extension", "bin")
        os.makedirs(os.path.join(self.files, derivative_id), mode=0o700, exist_ok=True)
        target = os.path.join(self.files, derivative_id, "%d.%s" % (row["item_number"], extension))
        tmp = target + ".tmp"
        with open(tmp, "wb") as out:
            for k in range(1, len(sizes) + 1):
                with open(os.path.join(folder, str(k)), "rb") as part:
                    shutil.copyfileobj(part, out, 1 << 20)
        os.replace(tmp, target)
        shutil.rmtree(folder, ignore_errors=True)
        with self.store.tx() as db:
            db.execute("DELETE FROM uploads WHERE derivative_id = ? AND item_number = ? AND id != ?",
                       (derivative_id, row["item_number"], row["id"]))
            db.execute("UPDATE uploads SET complete = 1 WHERE id = ?", (row["id"],))
            d = db.execute("SELECT fields FROM derivatives WHERE id = ?", (derivative_id,)).fetchone()
            fields = json.loads(d["fields"])
            fields["file_size"] = str(sum(self.uploaded_items(db, derivative_id).values()))
            db.execute("UPDATE derivatives SET fields = ? WHERE id = ?", (json.dumps(fields), derivative_id))
        return Answer(200, {})

    # ---- files out

    def stored_files(self, db, derivative):
        fields = json.loads(derivative["fields"])
        out = []
        for number in sorted(self.uploaded_items(db, derivative["id"])):
            path = os.path.join(self.files, derivative["id"], "%d.%s" % (number, fields.get("file_extension")))
            if os.path.isfile(path):
                out.append((number, path))
        return out

    def file_url(self, derivative_id, number):
        return self.signer.sign(self.base_url, "GET", "/storage/files/%s/%d" % (derivative_id, number),
                                DOWNLOAD_SECONDS)

    def download(self, request, medium_id):
        user = self.accounts.user(request)
        with self.store.tx() as db:
            medium = self.medium_row(db, user, medium_id)
            derivative = self.source_derivative(db, medium_id)
            files = self.stored_files(db, derivative) if derivative is not None else []
        if not files:
            raise HttpError(404, {"error": "not_found", "error_description": "the medium has no file yet"})
        fields = json.loads(medium["fields"])
        extension = json.loads(derivative["fields"]).get("file_extension")
        name = fields.get("filename") or "%s.%s" % (medium_id, extension)
        position = json.loads(derivative["fields"]).get("camera_positions", "default")
        entries = []
        for number, _ in files:
            url = self.file_url(derivative["id"], number)
            entries.append({"url": url, "head": url, "camera_position": position, "item_number": number})
        return Answer(200, {"filename": name, "_embedded": {"files": entries}})

    def file_get(self, request, derivative_id, number):
        self.signer.check(request, "GET")
        with self.store.tx() as db:
            row = db.execute("SELECT fields FROM derivatives WHERE id = ?", (derivative_id,)).fetchone()
        extension = json.loads(row["fields"]).get("file_extension", "") if row else ""
        path = os.path.join(self.files, derivative_id, "%s.%s" % (int(number), extension))
        if row is None or not os.path.isfile(path):
            raise HttpError(404, {"error": "NoSuchKey"})
        return Answer(200, file=path, content_type=CONTENT_TYPES.get(extension, "application/octet-stream"))

    def medium_by_token(self, db, token):
        return db.execute("SELECT * FROM media WHERE token = ?", (token,)).fetchone()

    def play_url(self, request, token):
        user = self.accounts.user(request)
        with self.store.tx() as db:
            medium = self.medium_by_token(db, token)
            if medium is None or medium["user_id"] != user["id"]:
                raise HttpError(404, {"error": "not_found", "error_description": "no such medium"})
            derivative = self.source_derivative(db, medium["id"])
            files = self.stored_files(db, derivative) if derivative is not None else []
        if not files:
            raise HttpError(404, {"error": "not_found", "error_description": "the medium has no file yet"})
        d = json.loads(derivative["fields"])
        kind = CONTENT_TYPES.get(d.get("file_extension"), "application/octet-stream")
        url = self.file_url(derivative["id"], files[0][0])
        return Answer(200, {"url": url, "width": d.get("width", 0), "height": d.get("height", 0), "type": kind,
                            "variations": [{"url": url, "head": url, "type": kind, "width": d.get("width", 0),
                                            "height": d.get("height", 0)}]})

    def thumbnail(self, request, width, height, token):
        # The medium's own token in the address is what lets the picture out.
        width, height = int(width), int(height)
        if width > 8192 or height > 8192:
            raise HttpError(400, {"error": "invalid_request", "error_description": "too large"})
        with self.store.tx() as db:
            medium = self.medium_by_token(db, token)
            derivative = self.source_derivative(db, medium["id"]) if medium is not None else None
            files = self.stored_files(db, derivative) if derivative is not None else []
        if not files:
            raise HttpError(404, {"error": "not_found", "error_description": "no picture for this medium"})
        out = os.path.join(self.thumbnails, "%s_%dx%d.jpg" % (medium["id"], width, height))
        with self.thumbnail_lock:
            if not os.path.isfile(out) or os.path.getmtime(out) < os.path.getmtime(files[0][1]):
                scale = []
                if width and height:
                    scale = ["-vf", "scale='min(iw,%d)':'min(ih,%d)':force_original_aspect_ratio=decrease" %
                             (width, height)]
                tmp = out + ".tmp.jpg"
                try:
                    done = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", files[0][1],
                                           "-frames:v", "1", *scale, tmp], capture_output=True, timeout=60)
                except (OSError, subprocess.TimeoutExpired):
                    done = None
                if done is None or done.returncode != 0 or not os.path.isfile(tmp):
                    self.log("thumbnail of %s failed" % medium["id"])
                    raise HttpError(404, {"error": "not_found", "error_description": "no picture for this medium"})
                os.replace(tmp, out)
        return Answer(200, file=out, content_type="image/jpeg")

    # ---- collections and rules

    def collection_json(self, db, row):
        count = db.execute("SELECT count(*) FROM collection_media WHERE collection_id = ?", (row["id"],)).fetchone()[0]
        out = {"id": row["id"], "kavex_user_id": row["user_id"], "title": row["title"], "type": row["type"],
               "token": row["token"], "media_count": count, "created_at": row["created_at"],
               "updated_at": row["updated_at"]}
        return {k: v for k, v in out.items() if v is not None}

    def collection_row(self, db, user, collection_id):
        row = db.execute("SELECT * FROM collections WHERE id = ? AND user_id = ?",
                         (collection_id, user["id"])).fetchone()
        if row is None:
            raise HttpError(404, {"error": "not_found", "error_description": "no such collection"})
        return row

    def collection_create(self, request):
        user = self.accounts.user(request)
        data = request.json()
        texts = [data.get(k) for k in ("title", "type")]
        if any(t is not None and (not isinstance(t, str) or len(t) > 500) for t in texts):
            raise bad("title")
        now = st.iso_now()
        with self.store.tx() as db:
            collection_id = st.new_id()
            db.execute("INSERT INTO collections VALUES (?, ?, ?, ?, ?, ?, ?)",
                       (collection_id, user["id"], *texts, st.new_secret(), now, now))
            out = self.collection_json(db, self.collection_row(db, user, collection_id))
        return Answer(201, out)

    def collection_update(self, request, collection_id):
        user = self.accounts.user(request)
        data = request.json()
        ids = data.get("media_ids", [])
        if not isinstance(ids, list) or any(not isinstance(i, str) for i in ids):
            raise bad("media_ids")
        with self.store.tx() as db:
            self.collection_row(db, user, collection_id)
            for item in ids:
                # A derivative stands for its medium.
                row = db.execute("SELECT media.id FROM media LEFT JOIN derivatives ON derivatives.medium_id = "
                                 "media.id WHERE media.user_id = ? AND (media.id = ? OR derivatives.id = ?)",
                                 (user["id"], item, item)).fetchone()
                if row is None:
                    raise bad("media_ids", 5010, "no such medium: %s" % item)
                db.execute("INSERT OR IGNORE INTO collection_media VALUES (?, ?)", (collection_id, row[0]))
            if "title" in data:
                if not isinstance(data["title"], str) or len(data["title"]) > 500:
                    raise bad("title")
                db.execute("UPDATE collections SET title = ? WHERE id = ?", (data["title"], collection_id))
            db.execute("UPDATE collections SET updated_at = ? WHERE id = ?", (st.iso_now(), collection_id))
            members = [{"id": r[0]} for r in db.execute("SELECT medium_id FROM collection_media WHERE "
                                                        "collection_id = ? ORDER BY rowid", (collection_id,))]
        shown, info = pages(request, members)
        return Answer(200, {"_embedded": {"media": shown}, "_pages": info})

    def collection_delete(self, request, collection_id):
        user = self.accounts.user(request)
        with self.store.tx() as db:
            self.collection_row(db, user, collection_id)
            db.execute("DELETE FROM collections WHERE id = ?", (collection_id,))
        return Answer(204)

    def rules(self, request, device_type):
        self.accounts.user(request)
        return Answer(200, RULES)
