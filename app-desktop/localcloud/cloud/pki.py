"""The certificates of one run, made by openssl: a CA, the service's own
certificate for the loopback address, and device certificates from requests."""
import os
import re
import secrets
import subprocess
import tempfile


class PkiError(Exception):
    pass


def _openssl(*args, stdin=None):
    result = subprocess.run(["openssl", *args], input=stdin, capture_output=True, timeout=60)
    if result.returncode != 0:
        raise PkiError(result.stderr.decode("utf-8", "replace").strip() or "openssl failed")
    return result.stdout


class Pki:
    def __init__(self, folder):
        self.folder = folder
        self.ca_file = os.path.join(folder, "ca.pem")
        self.ca_key = os.path.join(folder, "ca.key")
        self.cert_file = os.path.join(folder, "service.pem")
        self.key_file = os.path.join(folder, "service.key")

    def make(self):
        """A CA for this run and the service's certificate for 127.0.0.1 and localhost. A cloud
        started again in the same run keeps them: the programs trust the run's CA already."""
        os.makedirs(self.folder, mode=0o700, exist_ok=True)
        if all(os.path.isfile(f) for f in (self.ca_file, self.ca_key, self.cert_file, self.key_file)):
            return
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        _openssl("req", "-x509", *ec, "-keyout", self.ca_key, "-out", self.ca_file, "-days", "30",
                 "-subj", "/CN=Kavex Zuno local cloud CA",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        csr = os.path.join(self.folder, "service.csr")
        _openssl("req", *ec, "-keyout", self.key_file, "-out", csr, "-subj", "/CN=127.0.0.1")
        ext = os.path.join(self.folder, "service.ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                    "basicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n")
        _openssl("x509", "-req", "-in", csr, "-CA", self.ca_file, "-CAkey", self.ca_key,
                 "-set_serial", "0x" + secrets.token_hex(16), "-days", "30", "-extfile", ext,
                 "-out", self.cert_file)
        os.unlink(csr)
        os.unlink(ext)

    def ca_pem(self):
        with open(self.ca_file) as f:
            return f.read()

    def sign_device_request(self, csr_pem, device_id):
        """A client certificate for the device's own request; its subject must name the device."""
        with tempfile.TemporaryDirectory(dir=self.folder) as tmp:
            csr = os.path.join(tmp, "device.csr")
            with open(csr, "w") as f:
                f.write(csr_pem)
            subject = _openssl("req", "-in", csr, "-noout", "-verify", "-subject", "-nameopt", "RFC2253")
            m = re.search(r"(?:^subject=|,)CN=([^,\n]*)", subject.decode("utf-8", "replace"))
            if not m or m.group(1).strip() != device_id:
                raise PkiError("the request does not name the device")
            ext = os.path.join(tmp, "device.ext")
            with open(ext, "w") as f:
                f.write("basicConstraints=critical,CA:FALSE\n"
                        "keyUsage=critical,digitalSignature,keyEncipherment\n"
                        "extendedKeyUsage=critical,clientAuth\n")
            return _openssl("x509", "-req", "-in", csr, "-CA", self.ca_file, "-CAkey", self.ca_key,
                            "-set_serial", "0x" + secrets.token_hex(16), "-days", "365",
                            "-extfile", ext).decode("ascii")
