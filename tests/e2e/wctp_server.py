#!/usr/bin/python3
"""A WCTP carrier for the tests, on 127.0.0.1: HTTP, or HTTPS with the
certificate it is given. Every document posted to it is validated against
wctp_subset.dtd (element order, required attributes) with xmllint, recorded as
one JSON line, and answered as its scenario says:

    success             wctp-Confirmation / wctp-SubmitClientResponse with success
                        (a tracking number for the transient client)
    invalid-recipient   WCTP 403
    too-long            WCTP 411 (also for any text longer than --max-length)
    internal-error      WCTP 604
    http-500            HTTP status 500 with an HTML page
    not-xml             HTTP 200 with a body that is not XML
    endless             HTTP 200 with a body that never ends
    slow                success after --slow-seconds

A document that is not valid is answered with WCTP 302. A wctp-VersionQuery is
answered with a wctp-VersionResponse. --recipient-scenario ID=NAME gives one
pager its own scenario. Each record names the connection the request came on
(numbered from 1), so a test sees whether connections were reused. A
certificate signed by an authority the client does not know is only a matter
of the --cert given.

    wctp_server.py --pages FILE --ready-file FILE [--cert C --key K] [--scenario NAME] ...

The server writes its port to the ready file once it listens and ends after
--lifetime seconds at the most. make_certificates() and WctpServer serve tests
written in Python.
"""

import argparse
import itertools
import json
import os
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ElementTree
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
DTD = os.path.join(HERE, "wctp_subset.dtd")
SCENARIOS = ("success", "invalid-recipient", "too-long", "internal-error", "http-500", "not-xml", "endless", "slow")
ENDLESS_LIMIT = 256 * 1024 * 1024  # bytes: a client that never stops reading still ends


def wctp_answer(version, body):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!DOCTYPE wctp-Operation SYSTEM "http://dtd.wctp.org/%s.dtd">\n'
            '<wctp-Operation wctpVersion="%s">%s</wctp-Operation>\n' % (version, version, body)).encode("utf-8")


def escaped(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def failure(operation, code, text):
    wrapper = "wctp-SubmitClientResponse" if operation == "wctp-SubmitClientMessage" else "wctp-Confirmation"
    return '<%s><wctp-Failure errorCode="%d" errorText="%s"/></%s>' % (wrapper, code, escaped(text), wrapper)


def validation_problem(document):
    """What xmllint says against the subset DTD, or None when it is valid."""
    with tempfile.NamedTemporaryFile(suffix=".xml") as f:
        f.write(document)
        f.flush()
        run = subprocess.run(["xmllint", "--nonet", "--noout", "--dtdvalid", DTD, f.name],
                             capture_output=True, text=True, timeout=30)
    if run.returncode == 0:
        return None
    lines = [l for l in run.stderr.splitlines() if "network entity" not in l and "external entity" not in l]
    return " ".join(lines)[:500] or "invalid"


def read_page(document):
    """The fields of a submission, from a document already known to be valid."""
    root = ElementTree.fromstring(document)
    operation = root[0]
    record = {"operation": operation.tag, "wctpVersion": root.get("wctpVersion")}
    if operation.tag == "wctp-VersionQuery":
        record["inquirer"] = operation.get("inquirer")
        return record
    for element in operation.iter():
        if element.tag in ("wctp-Originator", "wctp-ClientOriginator"):
            record["sender"] = element.get("senderID")
            record["hasSecurityCode"] = element.get("securityCode") is not None
            record["securityCode"] = element.get("securityCode")
        elif element.tag == "wctp-MessageControl":
            record["messageID"] = element.get("messageID")
        elif element.tag == "wctp-Recipient":
            record["recipient"] = element.get("recipientID")
        elif element.tag == "wctp-Alphanumeric":
            record["text"] = element.text or ""
    return record


class Carrier:
    """What the handlers share: the options, the record file and the counts."""

    def __init__(self, options):
        self.options = options
        self.lock = threading.Lock()
        self.connections = itertools.count(1)
        self.tracking = itertools.count(1001)
        self.per_recipient = dict(item.split("=", 1) for item in options.recipient_scenario)

    def record(self, entry):
        with self.lock, open(self.options.pages, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def scenario_for(self, page):
        return self.per_recipient.get(page.get("recipient"), self.options.scenario)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # connections are kept for the next request
    server_version = "WctpTestCarrier/1"

    def setup(self):
        super().setup()
        self.connection_number = next(self.server.carrier.connections)

    def log_message(self, *args):
        pass

    def do_POST(self):
        carrier = self.server.carrier
        length = int(self.headers.get("Content-Length", "0"))
        document = self.rfile.read(length)
        entry = {"connection": self.connection_number, "contentType": self.headers.get("Content-Type"),
                 "path": self.path}
        problem = validation_problem(document)
        if problem:
            entry.update(valid=False, problem=problem)
            carrier.record(entry)
            return self.send_wctp("wctp-dtd-v1r1", failure("", 302, "XML validation error"))
        page = read_page(document)
        # The security code is checked, never kept.
        code = page.pop("securityCode", None)
        entry.update(page, valid=True)
        if carrier.options.security_code is not None and page.get("hasSecurityCode") \
                and code != carrier.options.security_code:
            entry["scenario"] = "invalid-security-code"
            carrier.record(entry)
            return self.send_wctp(page["wctpVersion"], failure(page["operation"], 402, "Invalid securityCode"))
        if page["operation"] == "wctp-VersionQuery":
            carrier.record(entry)
            return self.send_version_response(page)
        scenario = carrier.scenario_for(page)
        if carrier.options.max_length and len(page.get("text", "")) > carrier.options.max_length:
            scenario = "too-long"
        entry["scenario"] = scenario
        if scenario in ("success", "slow"):
            entry["reference"] = self.success_reference(page)
        carrier.record(entry)
        self.answer(scenario, page, entry.get("reference"))

    def success_reference(self, page):
        if page["operation"] == "wctp-SubmitClientMessage":
            return "TN%d" % next(self.server.carrier.tracking)
        return page.get("messageID")

    def answer(self, scenario, page, reference):
        version, operation = page["wctpVersion"], page["operation"]
        if scenario == "slow":
            time.sleep(self.server.carrier.options.slow_seconds)
            scenario = "success"
        if scenario == "success":
            if operation == "wctp-SubmitClientMessage":
                body = ('<wctp-SubmitClientResponse><wctp-ClientSuccess successCode="200" successText="Accepted" '
                        'trackingNumber="%s"/></wctp-SubmitClientResponse>' % reference)
            else:
                body = '<wctp-Confirmation><wctp-Success successCode="200" successText="Accepted"/></wctp-Confirmation>'
            return self.send_wctp(version, body)
        if scenario == "invalid-recipient":
            return self.send_wctp(version, failure(operation, 403, "Invalid recipientID"))
        if scenario == "too-long":
            return self.send_wctp(version, failure(operation, 411, "Message exceeds allowable length"))
        if scenario == "internal-error":
            return self.send_wctp(version, failure(operation, 604, "Internal server error"))
        if scenario == "http-500":
            return self.send_body(500, "text/html", b"<html><body><h1>500 Internal Server Error</h1></body></html>")
        if scenario == "not-xml":
            return self.send_body(200, "text/plain", b"Service temporarily unavailable, try later\n")
        if scenario == "endless":
            return self.send_endless()
        raise ValueError("unknown scenario " + scenario)

    def send_version_response(self, page):
        body = ('<wctp-VersionResponse responder="WCTP test carrier" inquirer="%s">'
                '<wctp-DTDSupport supportedDTD="wctp-dtd-v1r1" supportedVersion="1.1"/>'
                '<wctp-DTDSupport supportedDTD="wctp-dtd-v1r3" supportedVersion="1.3"/>'
                '</wctp-VersionResponse>' % escaped(page.get("inquirer", "")))
        self.send_wctp(page["wctpVersion"], body)

    def send_wctp(self, version, body):
        self.send_body(200, "text/xml", wctp_answer(version, body))

    def send_body(self, status, content_type, data):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def send_endless(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        chunk = b"<wctp-Operation>" * 1024
        framed = b"%x\r\n%s\r\n" % (len(chunk), chunk)
        sent = 0
        try:
            while sent < ENDLESS_LIMIT:
                self.wfile.write(framed)
                sent += len(chunk)
        except OSError:
            pass  # the client gave up, as it should
        self.close_connection = True


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, options):
        super().__init__(("127.0.0.1", options.port), Handler)
        self.carrier = Carrier(options)
        if options.cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(options.cert, options.key)
            # The handshake happens in the connection's thread, not in accept().
            self.socket = context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        pass  # a client that refused the certificate or went away


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="A WCTP carrier for the tests.")
    parser.add_argument("--pages", required=True, help="JSON-lines file that receives one record per request")
    parser.add_argument("--ready-file", required=True, help="receives the port once the server listens")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", help="PEM certificate chain: HTTPS (else plain HTTP)")
    parser.add_argument("--key", help="PEM private key of --cert")
    parser.add_argument("--scenario", default="success", choices=SCENARIOS)
    parser.add_argument("--recipient-scenario", action="append", default=[], metavar="ID=NAME")
    parser.add_argument("--security-code", help="answer 402 to an enterprise submission with another code")
    parser.add_argument("--max-length", type=int, default=0, help="answer 411 to a longer text")
    parser.add_argument("--slow-seconds", type=float, default=5.0)
    parser.add_argument("--lifetime", type=float, default=300.0, help="end after this many seconds at the most")
    options = parser.parse_args(argv)
    for item in options.recipient_scenario:
        if "=" not in item or item.split("=", 1)[1] not in SCENARIOS:
            parser.error("--recipient-scenario wants ID=NAME with NAME one of " + ", ".join(SCENARIOS))
    if bool(options.cert) != bool(options.key):
        parser.error("--cert and --key go together")
    return options


def main(argv):
    options = parse_arguments(argv)
    server = Server(options)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    threading.Timer(options.lifetime, lambda: os._exit(3)).start()
    ready = options.ready_file + ".tmp"
    with open(ready, "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.rename(ready, options.ready_file)
    server.serve_forever()


def make_certificates(directory):
    """Two certificate authorities, each with a certificate for 127.0.0.1 and
    localhost: "ca.pem" signs "server.pem" (key "server.key"); "other-ca.pem"
    signs "unknown-ca-server.pem" (key "unknown-ca-server.key")."""
    for prefix, ca in (("server", "ca"), ("unknown-ca-server", "other-ca")):
        path = lambda name: os.path.join(directory, name)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", path(ca + ".key"), "-out", path(ca + ".pem"), "-days", "2",
                        "-subj", "/CN=QuillBeam test " + ca, "-addext", "basicConstraints=critical,CA:TRUE",
                        "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
                       check=True, capture_output=True, timeout=60)
        subprocess.run(["openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", path(prefix + ".key"), "-out", path(prefix + ".csr"),
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                       check=True, capture_output=True, timeout=60)
        subprocess.run(["openssl", "x509", "-req", "-in", path(prefix + ".csr"), "-CA", path(ca + ".pem"),
                        "-CAkey", path(ca + ".key"), "-CAcreateserial", "-days", "2", "-copy_extensions", "copy",
                        "-out", path(prefix + ".pem")],
                       check=True, capture_output=True, timeout=60)


class WctpServer:
    """The server as a child process of a Python test: started by start(),
    stopped by stop(); records() reads what it received."""

    def __init__(self, directory, *arguments):
        self.directory = directory
        self.pages = os.path.join(directory, "wctp-pages-%d.jsonl" % id(self))
        self.ready = self.pages + ".port"
        self.arguments = list(arguments)
        self.process = None
        self.port = None

    def start(self, bound_seconds=20):
        self.process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--pages", self.pages,
                                         "--ready-file", self.ready] + self.arguments)
        deadline = time.monotonic() + bound_seconds
        while not os.path.exists(self.ready):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the WCTP test server did not start")
            time.sleep(0.05)
        with open(self.ready) as f:
            self.port = int(f.read())
        return self

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait(timeout=20)
            self.process = None

    def records(self):
        if not os.path.exists(self.pages):
            return []
        with open(self.pages, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


if __name__ == "__main__":
    main(sys.argv[1:])
