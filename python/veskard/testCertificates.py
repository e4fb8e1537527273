"""Throwaway code-signing certificates, made with openssl, for the tests of
script/sign and script/release:

    signer = makeSigner(folder, "release")   # folder/release.p12, .pem, .key ...
    env["VESKARD_SIGN_PASSWORD"] = PASSWORD
"""
import os
import pathlib
import subprocess

PASSWORD = "Test pass wörd 7"  # throwaway, made for the certificates below


def read(path):
    return pathlib.Path(path).read_bytes()


def write(path, data):
    pathlib.Path(path).write_bytes(data)


def openssl(*args, cwd):
    # Passwords of the test files go in through the environment, as ours do.
    env = dict(os.environ, TEST_PASSWORD=PASSWORD)
    result = subprocess.run(["openssl", *args], capture_output=True, text=True, env=env, cwd=cwd)
    assert result.returncode == 0, result.stderr
    return result.stdout


def makeSigner(folder, name, uses="codeSigning"):
    """A self-signed code-signing certificate and its key in every form
    script/sign takes: NAME.p12 (password), NAME.pem with NAME.key (encrypted)
    or NAME.plain.key, and NAME.both.pem (certificate and plain key)."""
    os.makedirs(folder, exist_ok=True)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-sha256", "-days", "2", "-subj", f"/CN=Veskard test {name}",
            "-addext", "keyUsage=critical,digitalSignature", "-addext", f"extendedKeyUsage={uses}",
            "-passout", "env:TEST_PASSWORD", "-keyout", f"{name}.key", "-out", f"{name}.pem", cwd=folder)
    openssl("pkey", "-in", f"{name}.key", "-passin", "env:TEST_PASSWORD", "-out", f"{name}.plain.key", cwd=folder)
    openssl("pkcs12", "-export", "-in", f"{name}.pem", "-inkey", f"{name}.key", "-passin", "env:TEST_PASSWORD",
            "-passout", "env:TEST_PASSWORD", "-out", f"{name}.p12", cwd=folder)
    write(os.path.join(folder, f"{name}.both.pem"),
          b"".join(read(os.path.join(folder, part)) for part in (f"{name}.pem", f"{name}.plain.key")))
    return os.path.join(folder, name)


def makeExpiredSigner(folder, start="20200101000000Z", end="20200102000000Z"):
    """A self-signed code-signing certificate valid from START to END (by
    default it expired in 2020), and its key (only openssl ca sets such dates)."""
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, "index.txt"), b"")
    write(os.path.join(folder, "serial"), b"01\n")
    write(os.path.join(folder, "ca.cnf"), b"[ca]\ndefault_ca = self\n[self]\ndatabase = index.txt\n"
          b"new_certs_dir = .\nserial = serial\ndefault_md = sha256\npolicy = names\nx509_extensions = use\n"
          b"[names]\ncommonName = supplied\n[use]\nextendedKeyUsage = codeSigning\n")
    openssl("req", "-newkey", "rsa:2048", "-noenc", "-subj", "/CN=Veskard test expired", "-keyout", "expired.key",
            "-out", "expired.csr", cwd=folder)
    openssl("ca", "-batch", "-config", "ca.cnf", "-selfsign", "-keyfile", "expired.key", "-in", "expired.csr",
            "-startdate", start, "-enddate", end, "-out", "expired.pem", cwd=folder)
    return os.path.join(folder, "expired")
