# Verifying signatures, for sign.sh and script/sign --verify: each carries
# one valid signature by the signer's certificate, chained to a trusted root.
# Sourced by sign.sh.
# For --verify: the signer's certificate, and the chain to trust, from CERT
# alone: a PEM or DER certificate, or the public part of a PKCS#12 file,
# which needs its password only where the file keeps its certificates behind it.
veskard_sign_certificate() {
    local cert=$veskard_sign_cert
    veskard_sign_readable certificate "$cert" || return 1
    if grep -q -- '-----BEGIN CERTIFICATE-----' "$cert"; then
        veskard_sign_read_pem "$cert" || return 1
    elif veskard_sign_leaf=$(openssl x509 -inform DER -in "$cert" 2>/dev/null); then
        veskard_sign_chain=$veskard_sign_leaf
    elif veskard_sign_is_pkcs12 "$cert"; then
        veskard_sign_kind=pkcs12
        if ! veskard_sign_chain=$(openssl pkcs12 -legacy -in "$cert" -nokeys -nomacver -passin pass: 2>/dev/null) ||
           [ -z "$veskard_sign_chain" ]; then
            if [ -z "${VESKARD_SIGN_PASSWORD+set}" ] && [ ! -t 0 ]; then
                veskard_sign_fail "$cert keeps its certificate behind its password: set VESKARD_SIGN_PASSWORD, or give the certificate alone (PEM or DER)"
                return 1
            fi
            veskard_sign_read_password "$cert" || return 1
            veskard_sign_chain=$(veskard_sign_with_password openssl pkcs12 -legacy -in "$cert" -nokeys -passin fd:3 2>/dev/null) ||
                { veskard_sign_fail "the password does not open $cert (wrong password, or a damaged file)"; return 1; }
        fi
        veskard_sign_leaf=$(openssl pkcs12 -legacy -in "$cert" -nokeys -clcerts -nomacver -passin pass: 2>/dev/null | openssl x509 2>/dev/null) ||
            veskard_sign_leaf=$(veskard_sign_with_password openssl pkcs12 -legacy -in "$cert" -nokeys -clcerts -passin fd:3 2>/dev/null |
                                openssl x509 2>/dev/null) ||
            { veskard_sign_fail "$cert holds no certificate"; return 1; }
    else
        veskard_sign_fail "$cert is neither a certificate (PEM or DER) nor a PKCS#12 file (.p12, .pfx)"
        return 1
    fi
    veskard_sign_hash_leaf
}

# The lines of osslsigncode's output that say what went wrong (all of it
# when none does), indented.
veskard_sign_report() {
    local lines
    lines=$(grep -i -E 'error|mismatch|fail(ed|ure)?:|no signature|unable|cannot|invalid|expired|wrong' <<<"$1" |
            grep -v -E '^(Failed|Signature verification: failed)$')
    sed 's/^/    /' <<<"${lines:-$1}" >&2
}

# veskard_sign_trust FILE: writes the roots to verify against into FILE.
veskard_sign_trust() {
    if [ -n "$veskard_sign_ca" ]; then
        veskard_sign_readable "root certificates" "$veskard_sign_ca" && cp "$veskard_sign_ca" "$1"
        return
    fi
    { cat /etc/ssl/certs/ca-certificates.crt 2>/dev/null; printf '%s\n' "$veskard_sign_chain"; } >"$1"
}

# veskard_sign_verify_against TRUST FILE...: each FILE carries one valid
# signature by the signer's certificate, chained to a root in TRUST.
veskard_sign_verify_against() {
    local trust=$1 file output status failed=0
    shift
    for file in "$@"; do
        status=0
        output=$(osslsigncode verify -CAfile "$trust" -require-leaf-hash "sha256:$veskard_sign_leaf_hash" \
                     -in "$file" 2>&1) || status=$?
        veskard_end_if_interrupted $status
        if [ $status -ne 0 ]; then
            veskard_sign_fail "the signature of $(basename -- "$file") does not verify: $(veskard_sign_verify_cause "$output")${veskard_sign_unchanged:-}" \
                "$output" || failed=1
        fi
    done
    return $failed
}

# Why osslsigncode found a signature wrong, in a person's words.
veskard_sign_verify_cause() {
    if grep -q 'No signature found' <<<"$1"; then
        echo "the file carries no signature"
    elif grep -q 'MISMATCH' <<<"$1"; then
        echo "the file was changed after it was signed"
    elif grep -q 'Leaf hash match: failed' <<<"$1"; then
        echo "it was made with another certificate"
    elif grep -q -i -E 'certificate verify error|unable to get|self-signed certificate|certificate chain' <<<"$1"; then
        echo "its certificate does not chain to a trusted root (--ca CAFILE names the roots)"
    else
        echo "osslsigncode does not accept it"
    fi
}

veskard_sign_verify() (
    set +x
    [ -z "${VESKARD_SIGN_PASSWORD+set}" ] || export -n VESKARD_SIGN_PASSWORD
    veskard_sign_certificate || exit 1
    work=$(mktemp -d) || exit 1
    trap 'rm -rf "$work"' EXIT
    veskard_hear_interrupts
    veskard_sign_trust "$work/trust.pem" || exit 1
    veskard_sign_verify_against "$work/trust.pem" "$@" || exit 1
    echo "verified: $*"
)

