# The signer's credentials, for sign.sh: the certificate options, the
# password, and the certificate and key it opens. Sourced by sign.sh.
#
# The password comes from VESKARD_SIGN_PASSWORD or a silent prompt. It stays
# in a shell variable of this process and reaches openssl and osslsigncode
# only through a pipe on file descriptor 3 (fd:3, /dev/fd/3): never an
# argument, an environment variable of theirs, or a file; a trace (bash -x)
# is paused wherever it would show it (veskard_sign_untraced).
veskard_sign_usage="[--cert CERT] [--key KEY] [--timestamp URL] [--ca CAFILE] [--verbose]"
veskard_sign_help() {
    cat <<'EOF'
  CERT           the code-signing certificate with its key: a PKCS#12 file
                 (.p12, .pfx), or a PEM certificate (with any chain
                 certificates after it) whose key is in the same file or in KEY
  --key KEY      the PEM private key of a PEM certificate; it may be encrypted
  --timestamp URL
                 an RFC 3161 timestamp server: a timestamped signature stays
                 valid after the certificate expires
  --ca CAFILE    the root certificates the signatures are verified against
                 (default: the system's roots and the certificates in CERT)
  --verbose      with a failure, what openssl or osslsigncode said
The password of CERT or KEY comes from the environment variable
VESKARD_SIGN_PASSWORD or, when the input is a terminal, from a prompt.
EOF
}

# veskard_sign_fail MESSAGE [TOOL-OUTPUT]: says what went wrong in one line,
# and with --verbose what the tool said; returns 1.
veskard_sign_fail() {
    if [ $# -lt 2 ]; then
        veskard_fail "$1"
    elif [ -n "${veskard_sign_verbose:-}" ]; then
        veskard_fail "$1"
        veskard_sign_report "$2"
    else
        veskard_fail "$1 (--verbose shows what the tool said)"
    fi
    return 1
}

# Options may come in any order among the other arguments; "--" ends them.
veskard_sign_parse_options() {
    veskard_sign_cert= veskard_sign_key= veskard_sign_timestamp= veskard_sign_ca=
    veskard_sign_args=()
    while [ $# -gt 0 ]; do
        case $1 in
            --cert|--key|--timestamp|--ca)
                [ $# -ge 2 ] && [ -n "$2" ] || { veskard_sign_fail "$1 needs a value"; return 2; }
                printf -v "veskard_sign_${1#--}" '%s' "$2"
                shift 2 ;;
            --cert=*|--key=*|--timestamp=*|--ca=*)
                local name=${1%%=*}
                printf -v "veskard_sign_${name#--}" '%s' "${1#*=}"
                shift ;;
            --verbose) veskard_sign_verbose=1; shift ;;
            --) shift; veskard_sign_args+=("$@"); break ;;
            -?*) veskard_sign_fail "unknown option $1 (a name or folder that begins with a dash goes after --, as in: script/$(basename "$0") ... -- $1)"
                 return 2 ;;
            *) veskard_sign_args+=("$1"); shift ;;
        esac
    done
}

veskard_sign_requested() {
    [ -n "$veskard_sign_cert" ]
}

# veskard_sign_with_password COMMAND...: COMMAND reads the password from fd 3.
veskard_sign_with_password() {
    "$@" 3< <(printf '%s\n' "$veskard_sign_password")
}

# veskard_sign_untraced COMMAND...: runs COMMAND with a trace (bash -x) of
# the caller paused.
veskard_sign_untraced() {
    local trace=${-//[^x]/} status=0
    set +x
    "$@" || status=$?
    [ -z "$trace" ] || set -x
    return $status
}

# veskard_sign_passing_password COMMAND...: runs COMMAND, another of the
# scripts, with the password this run opened the key with in its
# VESKARD_SIGN_PASSWORD.
veskard_sign_passing_password() {
    veskard_sign_untraced veskard_sign_with_password_set "$@"
}
veskard_sign_with_password_set() {
    VESKARD_SIGN_PASSWORD=$veskard_sign_password "$@"
}

veskard_sign_readable() {
    local what=$1 file=$2
    veskard_ensure "$what $file: no such file" test -e "$file" || return 1
    veskard_ensure "$what $file: not a file" test -f "$file" || return 1
    [ -r "$file" ] && head -c 1 "$file" >/dev/null 2>&1 || veskard_fail "$what $file: cannot be read (permission denied)"
}

# Opens the private key (KIND pkcs12 or pem) with the password held so far.
veskard_sign_opens() {
    case $veskard_sign_kind in
        pkcs12) veskard_sign_with_password openssl pkcs12 -legacy -in "$veskard_sign_cert" -noout -passin fd:3 ;;
        pem) veskard_sign_with_password openssl pkey -in "$veskard_sign_key" -noout -passin fd:3 ;;
    esac >/dev/null 2>&1
}

# The password: VESKARD_SIGN_PASSWORD, none when the key opens without one,
# or asked for when the input is a terminal.
veskard_sign_read_password() {
    local secret=$1
    if [ -n "${VESKARD_SIGN_PASSWORD+set}" ]; then
        veskard_sign_password=$VESKARD_SIGN_PASSWORD
        return 0
    fi
    veskard_sign_password=
    veskard_sign_opens && return 0
    veskard_ensure "$secret needs a password: set VESKARD_SIGN_PASSWORD, or run from a terminal to be asked for it" \
        test -t 0 || return 1
    IFS= read -r -s -p "Password for $secret: " veskard_sign_password || { echo >&2; veskard_fail "no password given"; return 1; }
    echo >&2
}

# veskard_sign_is_pkcs12 FILE: FILE opens as a PKCS#12 file does, before any
# password: SEQUENCE { INTEGER 3, SEQUENCE { OBJECT pkcs7-data or
# pkcs7-signedData, ... } ... }, in DER or BER. That openssl reads it as DER
# is not enough: random bytes that begin "00 19" are to asn1parse an
# end-of-contents mark, and the rest is never read.
veskard_sign_is_pkcs12() {
    local layout
    layout=$(openssl asn1parse -inform DER -in "$1" 2>/dev/null) || return 1
    layout=$(sed -E -n '1,4{s/^ *[0-9]+:(d=[0-9]+) +hl= *[0-9]+ +l=( *[0-9]+|inf) +(cons|prim): *([^ :]+)[ ]*(:[^ ]*)?.*$/\1 \4\5/; p}' <<<"$layout" |
             tr '\n' ' ')
    case $layout in
        "d=0 SEQUENCE d=1 INTEGER:03 d=1 SEQUENCE d=2 OBJECT:pkcs7-data " | \
        "d=0 SEQUENCE d=1 INTEGER:03 d=1 SEQUENCE d=2 OBJECT:pkcs7-signedData ") return 0 ;;
    esac
    return 1
}

# Checks the certificate options, gets the password and opens the key;
# keeps the signer's certificates for verifying.
veskard_sign_credentials() {
    veskard_sign_untraced veskard_sign_open_credentials
}

veskard_sign_open_credentials() {
    # Programs started from here on do not inherit the password.
    [ -z "${VESKARD_SIGN_PASSWORD+set}" ] || export -n VESKARD_SIGN_PASSWORD
    [ -z "${veskard_sign_ready:-}" ] || return 0
    local cert=$veskard_sign_cert secret
    veskard_ensure "no certificate given" veskard_sign_requested || return 1
    veskard_sign_readable certificate "$cert" || return 1
    if grep -q -- '-----BEGIN CERTIFICATE-----' "$cert"; then
        veskard_sign_kind=pem
        if [ -z "$veskard_sign_key" ]; then
            veskard_ensure "$cert is a PEM certificate without its key: give the key with --key KEY" \
                grep -q -- 'PRIVATE KEY-----' "$cert" || return 1
            veskard_sign_key=$cert
        fi
        veskard_sign_readable key "$veskard_sign_key" || return 1
        veskard_ensure "$veskard_sign_key holds no PEM private key" grep -q -- 'PRIVATE KEY-----' "$veskard_sign_key" || return 1
        veskard_sign_read_pem "$cert" || return 1
        secret=$veskard_sign_key
    else
        veskard_ensure "--key goes with a PEM certificate, and $cert is none" test -z "$veskard_sign_key" || return 1
        veskard_ensure "$cert is neither a PKCS#12 file (.p12, .pfx) nor a PEM certificate" veskard_sign_is_pkcs12 "$cert" || return 1
        veskard_sign_kind=pkcs12
        secret=$cert
    fi
    veskard_sign_read_password "$secret" || return 1
    veskard_ensure "the password does not open $secret (wrong password, or a damaged file)" veskard_sign_opens || return 1
    if [ $veskard_sign_kind = pkcs12 ]; then
        veskard_sign_chain=$(veskard_sign_with_password openssl pkcs12 -legacy -in "$cert" -nokeys -passin fd:3 2>/dev/null) &&
            veskard_sign_leaf=$(veskard_sign_with_password openssl pkcs12 -legacy -in "$cert" -nokeys -clcerts -passin fd:3 2>/dev/null |
                                openssl x509 2>/dev/null) ||
            { veskard_sign_fail "$cert holds no certificate"; return 1; }
    else
        local certificateKey privateKey
        certificateKey=$(openssl x509 -noout -pubkey <<<"$veskard_sign_leaf")
        privateKey=$(veskard_sign_with_password openssl pkey -in "$veskard_sign_key" -pubout -passin fd:3 2>/dev/null) || true
        veskard_ensure "$veskard_sign_key is not the key of the certificate in $cert" test "$certificateKey" = "$privateKey" || return 1
    fi
    veskard_sign_usable || return 1
    veskard_sign_hash_leaf
    veskard_sign_ready=1
}

# veskard_sign_read_pem CERT: the signer's certificate, the first in the PEM
# file CERT, and the chain of all of them.
veskard_sign_read_pem() {
    veskard_sign_chain=$(openssl crl2pkcs7 -nocrl -certfile "$1" 2>/dev/null | openssl pkcs7 -print_certs 2>/dev/null) &&
        veskard_sign_leaf=$(openssl x509 -in "$1" 2>/dev/null) || veskard_fail "$1: the certificate cannot be read"
}

# The SHA-256 of the signer's certificate, which a verified signature names.
veskard_sign_hash_leaf() {
    veskard_sign_leaf_hash=$(openssl x509 -outform DER <<<"$veskard_sign_leaf" | sha256sum | cut -d' ' -f1)
}

# The signer's certificate is valid today and made for signing code.
veskard_sign_usable() {
    local cert=$veskard_sign_cert leaf=$veskard_sign_leaf start from now end uses
    start=$(openssl x509 -noout -startdate <<<"$leaf")
    start=${start#notBefore=}
    from=$(date -u -d "$start" +%s 2>/dev/null) || from=0
    now=$(date -u +%s)
    [ "${from:-0}" -le "${now:-0}" ] 2>/dev/null ||
        { veskard_sign_fail "the certificate in $cert is not valid yet (from $start)"; return 1; }
    if ! openssl x509 -noout -checkend 0 <<<"$leaf" >/dev/null; then
        end=$(openssl x509 -noout -enddate <<<"$leaf")
        veskard_sign_fail "the certificate in $cert has expired (on ${end#notAfter=})"
        return 1
    fi
    # Without the extension a certificate serves any purpose.
    uses=$(openssl x509 -noout -ext extendedKeyUsage <<<"$leaf" 2>/dev/null | sed 1d)
    if [ -n "$uses" ] && ! grep -q -e 'Code Signing' -e 'Any Extended Key Usage' <<<"$uses"; then
        veskard_sign_fail "the certificate in $cert is not for signing code (it is for:$(tr -s ' \n' ' ' <<<"$uses" | sed 's/ *$//'))"
        return 1
    fi
    uses=$(openssl x509 -noout -ext keyUsage <<<"$leaf" 2>/dev/null | sed 1d)
    if [ -n "$uses" ] && ! grep -q 'Digital Signature' <<<"$uses"; then
        veskard_sign_fail "the certificate in $cert does not allow digital signatures (its key is for:$(tr -s ' \n' ' ' <<<"$uses" | sed 's/ *$//'))"
        return 1
    fi
}

