#!/usr/bin/python3
"""A small SMTP server over implicit TLS for the tests, standard library only.

It makes its own certificate authority with openssl in --dir, serves a certificate for
"localhost" signed by it on a loopback port, accepts one account (user from --user, password
from the environment variable STAVORA_TEST_SMTP_PASSWORD) and writes every accepted message
into --spool: the raw message as NNNN.eml and what a test checks about it as NNNN.json.
When it listens it prints one line: "SMTPS ready on HOST:PORT ca=CA_FILE".
Passwords are never printed or written.
"""
import argparse
import base64
import email
import email.policy
import json
import os
import socketserver
import ssl
import subprocess
import sys
import threading

lock = threading.Lock()
counter = {"conn": 0, "mail": 0}


def make_ca(folder):
    def run(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "3",
        "-subj", "/CN=Stavora test mail CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "3", "-extfile", "server.ext")
    os.remove(os.path.join(folder, "ca.key"))
    return os.path.join(folder, "ca.pem")


def summary(raw):
    msg = email.message_from_bytes(raw, policy=email.policy.compat32)
    out = {
        "headers": {k: str(v) for k, v in msg.items()},
        "content_type": msg.get_content_type(),
        "parts": [],
        "bare_lf": b"\n" in raw.replace(b"\r\n", b""),
    }
    for part in msg.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        charset = part.get_content_charset() or "us-ascii"
        out["parts"].append({
            "content_type": part.get_content_type(),
            "charset": charset,
            "transfer_encoding": (part.get("Content-Transfer-Encoding") or "").lower(),
            "text": payload.decode(charset, errors="replace"),
        })
    return out


class Session(socketserver.StreamRequestHandler):
    def setup(self):
        self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def reply(self, line):
        self.wfile.write(line.encode() + b"\r\n")
        self.wfile.flush()

    def readline(self):
        line = self.rfile.readline(65536)
        if not line:
            raise EOFError
        return line.rstrip(b"\r\n").decode("utf-8", errors="replace")

    def check(self, user, password):
        return user == self.server.user and password == self.server.password

    def auth(self, args):
        words = args.split()
        mech = words[0].upper() if words else ""
        if mech == "PLAIN":
            if len(words) > 1:
                data = words[1]
            else:
                self.reply("334 ")
                data = self.readline()
            try:
                _, user, password = base64.b64decode(data).decode().split("\0")
            except Exception:
                return None
            return user if self.check(user, password) else None
        if mech == "LOGIN":
            if len(words) > 1:
                user = base64.b64decode(words[1]).decode()
            else:
                self.reply("334 VXNlcm5hbWU6")
                user = base64.b64decode(self.readline()).decode()
            self.reply("334 UGFzc3dvcmQ6")
            password = base64.b64decode(self.readline()).decode()
            return user if self.check(user, password) else None
        return None

    def handle(self):
        with lock:
            counter["conn"] += 1
            conn = counter["conn"]
        user, mail_from, rcpts = None, None, []
        self.reply("220 localhost Stavora test SMTPS")
        try:
            while True:
                line = self.readline()
                verb, _, args = line.partition(" ")
                verb = verb.upper()
                if verb == "EHLO":
                    self.reply("250-localhost")
                    self.reply("250-AUTH PLAIN LOGIN")
                    self.reply("250 8BITMIME")
                elif verb == "HELO":
                    self.reply("250 localhost")
                elif verb == "AUTH":
                    user = self.auth(args)
                    self.reply("235 2.7.0 Authentication successful" if user
                               else "535 5.7.8 Authentication credentials invalid")
                elif verb == "MAIL":
                    if not user:
                        self.reply("530 5.7.0 Authentication required")
                        continue
                    mail_from, rcpts = args.partition(":")[2].strip(), []
                    self.reply("250 OK")
                elif verb == "RCPT":
                    rcpt = args.partition(":")[2].strip()
                    if "refused" in rcpt:
                        self.reply("550 5.1.1 Recipient refused")
                        continue
                    rcpts.append(rcpt)
                    self.reply("250 OK")
                elif verb == "DATA":
                    if not mail_from or not rcpts:
                        self.reply("503 5.5.1 Bad sequence of commands")
                        continue
                    self.reply("354 End data with <CR><LF>.<CR><LF>")
                    raw = bytearray()
                    while True:
                        chunk = self.rfile.readline(65536)
                        if not chunk:
                            raise EOFError
                        if chunk == b".\r\n":
                            break
                        raw += chunk[1:] if chunk.startswith(b".") else chunk
                    self.store(conn, user, mail_from, rcpts, bytes(raw))
                    mail_from, rcpts = None, []
                    self.reply("250 OK queued")
                elif verb in ("RSET", "NOOP"):
                    self.reply("250 OK")
                elif verb == "QUIT":
                    self.log(conn, "quit")
                    self.reply("221 Bye")
                    return
                else:
                    self.reply("502 5.5.2 Command not recognised")
        except (EOFError, ConnectionError, ssl.SSLError):
            self.log(conn, "closed without QUIT")

    def log(self, conn, what):
        with lock, open(os.path.join(self.server.spool, "connections.log"), "a") as f:
            f.write(f"{conn} {what}\n")

    def store(self, conn, user, mail_from, rcpts, raw):
        with lock:
            counter["mail"] += 1
            n = counter["mail"]
        base = os.path.join(self.server.spool, f"{n:04d}")
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        info = {"connection": conn, "auth_user": user, "mail_from": mail_from, "rcpt_to": rcpts}
        info.update(summary(raw))
        with open(base + ".tmp", "w") as f:
            json.dump(info, f, ensure_ascii=False)
        os.replace(base + ".tmp", base + ".json")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--dir", required=True, help="folder for the CA and the server's key")
    p.add_argument("--spool", required=True)
    p.add_argument("--user", required=True)
    a = p.parse_args()
    password = os.environ.get("STAVORA_TEST_SMTP_PASSWORD", "")
    if not password:
        sys.exit("STAVORA_TEST_SMTP_PASSWORD is not set")
    os.makedirs(a.spool, exist_ok=True)
    ca = make_ca(a.dir)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(os.path.join(a.dir, "server.pem"), os.path.join(a.dir, "server.key"))
    server = Server((a.host, a.port), Session)
    server.tls, server.spool, server.user, server.password = tls, a.spool, a.user, password
    host, port = server.server_address[:2]
    print(f"SMTPS ready on {host}:{port} ca={ca}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
