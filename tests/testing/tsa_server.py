#!/usr/bin/env python3
"""A loopback RFC 3161 time-stamping authority for tests: `openssl ts -reply` behind HTTP.

    tsa_server.py DIR MODE   (MODE: grant | reject | garbage | other-imprint | slow | tls)

"tls" grants over HTTPS with DIR/server.pem, issued by the test's own CA (DIR/ca.pem).

DIR holds tsa.cnf, tsa.pem and tsa.key (made by the test). The server listens on an ephemeral
loopback port, writes it to DIR/port once it listens, and serves until it is killed.
"""
import http.server
import os
import ssl
import subprocess
import sys
import tempfile
import time

DIR, MODE = sys.argv[1], sys.argv[2]


def reply_to(query: bytes) -> bytes:
    with tempfile.TemporaryDirectory() as tmp:
        qfile, rfile = os.path.join(tmp, "q.tsq"), os.path.join(tmp, "r.tsr")
        if MODE == "other-imprint":
            # A granted token, but over a digest that is not the one asked for.
            subprocess.run(["openssl", "ts", "-query", "-data", os.path.join(DIR, "tsa.cnf"),
                            "-sha256", "-cert", "-out", qfile], check=True)
        else:
            with open(qfile, "wb") as f:
                f.write(query)
        subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(DIR, "tsa.cnf"),
                        "-queryfile", qfile, "-signer", os.path.join(DIR, "tsa.pem"),
                        "-inkey", os.path.join(DIR, "tsa.key"), "-out", rfile],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(rfile, "rb") as f:
            return f.read()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if MODE == "slow":
            time.sleep(30)
        if MODE == "reject":
            body = bytes.fromhex("3005300302010" + "2")  # PKIStatusInfo { status rejection }
        elif MODE == "garbage":
            body = b"\x30\x03\x02\x01\x00"
        else:
            body = reply_to(query)
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
if MODE == "tls":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(DIR, "server.pem"), os.path.join(DIR, "tsa.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
with open(os.path.join(DIR, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(DIR, "port.tmp"), os.path.join(DIR, "port"))
server.serve_forever()
