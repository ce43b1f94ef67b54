"""The local cloud's database: one SQLite file, one connection behind a lock."""
import contextlib
import hashlib
import secrets
import sqlite3
import threading
import time
import uuid

SCHEMA = [
    # Version 1.
    """
    CREATE TABLE users (
      id TEXT PRIMARY KEY, number INTEGER NOT NULL UNIQUE,
      email TEXT NOT NULL UNIQUE COLLATE NOCASE, password_hash TEXT NOT NULL,
      first_name TEXT, last_name TEXT, country TEXT, language TEXT, legal_country TEXT,
      newsletter INTEGER NOT NULL DEFAULT 0, analytics_opt_in INTEGER NOT NULL DEFAULT 0,
      analytics_opt_in_date TEXT, geo_privacy INTEGER NOT NULL DEFAULT 0, profile_photo_id TEXT,
      created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
    CREATE TABLE tokens (
      hash TEXT PRIMARY KEY, kind TEXT NOT NULL, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      scope TEXT, expires_at INTEGER NOT NULL);
    CREATE TABLE devices (
      id TEXT PRIMARY KEY, token_hash TEXT NOT NULL, user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
      created_at INTEGER NOT NULL);
    CREATE TABLE media (
      id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      token TEXT NOT NULL UNIQUE, fields TEXT NOT NULL, sequence INTEGER NOT NULL);
    CREATE TABLE derivatives (
      id TEXT PRIMARY KEY, medium_id TEXT NOT NULL REFERENCES media(id) ON DELETE CASCADE,
      zemi TEXT, fields TEXT NOT NULL, sequence INTEGER NOT NULL);
    CREATE INDEX derivatives_zemi ON derivatives(zemi);
    CREATE TABLE uploads (
      id TEXT PRIMARY KEY, derivative_id TEXT NOT NULL REFERENCES derivatives(id) ON DELETE CASCADE,
      item_number INTEGER NOT NULL, camera_position TEXT, transcode_source TEXT,
      file_size INTEGER, part_size INTEGER, complete INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE moments (
      id INTEGER PRIMARY KEY AUTOINCREMENT, medium_id TEXT NOT NULL REFERENCES media(id) ON DELETE CASCADE,
      time INTEGER, frame INTEGER);
    CREATE TABLE collections (
      id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
      title TEXT, type TEXT, token TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
    CREATE TABLE collection_media (
      collection_id TEXT NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
      medium_id TEXT NOT NULL REFERENCES media(id) ON DELETE CASCADE,
      PRIMARY KEY (collection_id, medium_id));
    """,
]


def new_id():
    return uuid.uuid4().hex


def new_secret():
    return secrets.token_urlsafe(32)


def digest(text):
    """What is kept of a token: its SHA-256, so that the file gives no live token away."""
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def iso_now():
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())


class Store:
    def __init__(self, path):
        self.db = sqlite3.connect(path, check_same_thread=False, isolation_level=None)
        self.db.row_factory = sqlite3.Row
        self.lock = threading.RLock()
        self.db.execute("PRAGMA journal_mode=WAL")
        self.db.execute("PRAGMA foreign_keys=ON")
        self.db.execute("PRAGMA busy_timeout=10000")
        self._migrate()

    def _migrate(self):
        with self.tx() as db:
            version = db.execute("PRAGMA user_version").fetchone()[0]
            for step in range(version, len(SCHEMA)):
                for statement in SCHEMA[step].split(";"):
                    if statement.strip():
                        db.execute(statement)
                db.execute("PRAGMA user_version=%d" % (step + 1))

    @contextlib.contextmanager
    def tx(self):
        """One transaction under the lock; rolled back when the block raises."""
        with self.lock:
            self.db.execute("BEGIN IMMEDIATE")
            try:
                yield self.db
            except BaseException:
                self.db.execute("ROLLBACK")
                raise
            self.db.execute("COMMIT")

    def next_sequence(self, db, table):
        return db.execute("SELECT coalesce(max(sequence), 0) + 1 FROM %s" % table).fetchone()[0]

    def close(self):
        with self.lock:
            self.db.close()
