"""TLS for the tests' loopback HTTPS servers.

A certificate authority of the run's own and a certificate for 127.0.0.1
(and localhost) signed by it, made with openssl in a work folder, so that a
client trusts the server only through the CA bundle the test hands it.
"""
import os
import ssl
import subprocess


def run(*args):
    subprocess.run(list(args), check=True, capture_output=True)


def make_certificates(work):
    """Returns (CA bundle, server certificate, server key) paths in `work`."""
    ca_key, ca_cert = os.path.join(work, "ca.key"), os.path.join(work, "ca.pem")
    key, csr, cert = (os.path.join(work, name) for name in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(work, "server.ext")
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
        ca_key, "-out", ca_cert, "-days", "2", "-subj", "/CN=Vexlo test CA")
    run("openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
        key, "-out", csr, "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
        "-days", "2", "-extfile", ext)
    return ca_cert, cert, key


def serve_tls(server, cert, key):
    """Wraps the listening socket of an http.server in TLS with that certificate."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
