"""The local cloud: the cloud REST service for one machine, on loopback.

    python3 localcloud.py --data DIR --run DIR --config-out FILE [--config-in FILE] [--music DIR] [--songs DIR] [--port N]

DIR of --data keeps accounts, tokens and media across runs (LocalCloud.db and
the files); DIR of --run gets this run's certificate authority and the
service's certificate. The cloud configuration written to --config-out is the
one of --config-in with its production environment on this service and the
run's CA as its CA file. Once it accepts requests it prints its address.
"""
import argparse
import json
import os
import secrets
import signal
import socket
import sys
import threading
import time

from cloud import web
from cloud.accounts import Accounts
from cloud.media import Media
from cloud.music import CATALOGUE_PATH, Music
from cloud.pages import Pages
from cloud.pki import Pki, PkiError
from cloud.store import Store


def log(line):
    now = time.time()
    sys.stderr.write("%s.%03d localcloud: %s\n" % (time.strftime("%H:%M:%S", time.localtime(now)), int(now * 1000) % 1000,
                                                   line))
    sys.stderr.flush()


def secret_file(path, size=32):
    if not os.path.isfile(path):
        with open(path + ".tmp", "wb") as f:
            f.write(secrets.token_bytes(size))
        os.replace(path + ".tmp", path)
    with open(path, "rb") as f:
        return f.read()


def port_is_free(port):
    with socket.socket() as s:
        # As the server binds it: connections of the last run still closing do not count.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def choose_port(asked, data):
    """The asked port; else the port of the last run when it is free, so stored addresses stay good."""
    if asked:
        return asked
    try:
        with open(os.path.join(data, "port")) as f:
            last = int(f.read().strip())
        if 1024 <= last < 65536 and port_is_free(last):
            return last
    except (OSError, ValueError):
        pass
    return 0


def write_config(installed, out, base_url, ca_file):
    config = {}
    if installed:
        with open(installed, encoding="utf-8") as f:
            config = json.load(f)
    environments = config.setdefault("environments", {})
    production = environments.get("production", {})
    production = {"api_base_url": base_url,
                  "client_id": production.get("client_id") or secrets.token_hex(32),
                  "client_secret": production.get("client_secret") or secrets.token_hex(32),
                  "music_catalogue_url": base_url + CATALOGUE_PATH}
    environments["production"] = production
    config["ca_file"] = ca_file
    config.setdefault("device_provisioning_key", secrets.token_hex(16))
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(config, f, indent=2)
    os.replace(tmp, out)
    return config


def main():
    parser = argparse.ArgumentParser(description="The local cloud for one machine.")
    parser.add_argument("--data", required=True)
    parser.add_argument("--run", required=True)
    parser.add_argument("--config-out", required=True)
    parser.add_argument("--config-in")
    parser.add_argument("--music")
    # The songs made at build time lie beside this script.
    parser.add_argument("--songs", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "songs"))
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--max-connections", type=int, default=web.MAX_CONNECTIONS)
    parser.add_argument("--idle-seconds", type=float, default=web.IDLE_SECONDS)
    parser.add_argument("--head-seconds", type=float, default=web.HEAD_SECONDS)
    parser.add_argument("--body-seconds", type=float, default=web.BODY_SECONDS)
    parser.add_argument("--max-per-address", type=int, default=0, help="0: half of --max-connections")
    args = parser.parse_args()
    os.umask(0o077)
    os.makedirs(args.data, mode=0o700, exist_ok=True)

    pki = Pki(args.run)
    try:
        pki.make()
    except (PkiError, OSError) as e:
        log("cannot make the run's certificates: %s" % e)
        return 1
    router = web.Router()
    tls = web.tls_context(pki.cert_file, pki.key_file)
    port = choose_port(args.port, args.data)
    try:
        server = web.Server(("127.0.0.1", port), router, tls, log, args.max_connections, args.idle_seconds,
                            args.head_seconds, args.body_seconds, args.max_per_address)
    except OSError as e:
        # The last run's port was taken in the meantime: any free one.
        server = None
        if port and not args.port:
            try:
                server = web.Server(("127.0.0.1", 0), router, tls, log, args.max_connections,
                                    args.idle_seconds, args.head_seconds, args.body_seconds, args.max_per_address)
            except OSError as again:
                e = again
        if server is None:
            log("cannot listen: %s" % e)
            return 1
    port = server.server_address[1]
    with open(os.path.join(args.data, "port"), "w") as f:
        f.write("%d\n" % port)
    base_url = "https://127.0.0.1:%d" % port
    try:
        config = write_config(args.config_in, args.config_out, base_url, pki.ca_file)
    except (OSError, ValueError) as e:
        log("cannot write the cloud configuration: %s" % e)
        return 1

    store = Store(os.path.join(args.data, "LocalCloud.db"))
    key = secret_file(os.path.join(args.data, "signing.key"))
    production = config["environments"]["production"]
    accounts = Accounts(store, {production["client_id"]: production["client_secret"]},
                        config["device_provisioning_key"], pki, base_url)
    accounts.routes(router)
    media = Media(store, accounts, args.data, web.Signer(key), base_url, log)
    media.routes(router)
    Pages(store, accounts, media).routes(router)
    Music(accounts, args.music, os.path.join(args.data, "Music"), key, base_url, args.songs).routes(router)

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("local cloud on %s" % base_url, flush=True)
    log("serving %s from %s" % (base_url, args.data))
    # A stop is noticed within 50 ms: the run ends as soon as the cloud has gone.
    server.serve_forever(poll_interval=0.05)
    server.server_close()
    store.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
