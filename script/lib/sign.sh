# Authenticode signing of the modules with the user's own code-signing
# certificate (SHA-256, osslsigncode), for hosts that trust signed modules.
# Sourced by script/sign and script/package:
#
#   veskard_sign_parse_options ARG...  reads the certificate options; what is
#                                      left is in the array veskard_sign_args
#   veskard_sign_credentials           gets the password and opens the
#                                      certificate and key (fails early)
#   veskard_sign_folder FOLDER         signs every module in FOLDER in place,
#                                      all or none, and verifies each signature
#   veskard_sign_verify FILE...        verifies signatures made by the
#                                      certificate of these options
#
# The password comes from VESKARD_SIGN_PASSWORD or a silent prompt. It stays
# in a shell variable of this process and reaches openssl and osslsigncode
# only through a pipe on file descriptor 3 (fd:3, /dev/fd/3): never an
# argument, an environment variable of theirs, or a file.
[ -n "${VESKARD_ROOT:-}" ] || source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

veskard_sign_usage="[--cert CERT] [--key KEY] [--timestamp URL] [--ca CAFILE]"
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
The password of CERT or KEY comes from the environment variable
VESKARD_SIGN_PASSWORD or, when the input is a terminal, from a prompt.
EOF
}

# veskard_sign_fail MESSAGE [TOOL-OUTPUT]: says what went wrong; returns 1.
veskard_sign_fail() {
    echo "sign: $1" >&2
    [ $# -lt 2 ] || veskard_sign_report "$2"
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
            --) shift; veskard_sign_args+=("$@"); break ;;
            -?*) veskard_sign_fail "unknown option $1"; return 2 ;;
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

veskard_sign_readable() {
    local what=$1 file=$2
    [ -e "$file" ] || { veskard_sign_fail "$what $file: no such file"; return 1; }
    [ -f "$file" ] || { veskard_sign_fail "$what $file: not a file"; return 1; }
    [ -r "$file" ] && head -c 1 "$file" >/dev/null 2>&1 ||
        { veskard_sign_fail "$what $file: cannot be read (permission denied)"; return 1; }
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
    [ -t 0 ] || { veskard_sign_fail "$secret needs a password: set VESKARD_SIGN_PASSWORD, or run from a terminal to be asked for it"; return 1; }
    IFS= read -r -s -p "Password for $secret: " veskard_sign_password || { echo >&2; veskard_sign_fail "no password given"; return 1; }
    echo >&2
}

# Checks the certificate options, gets the password and opens the key;
# keeps the signer's certificates for verifying. A trace (bash -x) of the
# caller is paused meanwhile, as it would show the password.
veskard_sign_credentials() {
    local trace=${-//[^x]/} status=0
    set +x
    # Programs started from here on do not inherit the password.
    [ -z "${VESKARD_SIGN_PASSWORD+set}" ] || export -n VESKARD_SIGN_PASSWORD
    veskard_sign_open_credentials || status=$?
    [ -z "$trace" ] || set -x
    return $status
}

veskard_sign_open_credentials() {
    [ -z "${veskard_sign_ready:-}" ] || return 0
    local cert=$veskard_sign_cert secret
    veskard_sign_requested || { veskard_sign_fail "no certificate given"; return 1; }
    veskard_sign_readable certificate "$cert" || return 1
    if grep -q -- '-----BEGIN CERTIFICATE-----' "$cert"; then
        veskard_sign_kind=pem
        if [ -z "$veskard_sign_key" ]; then
            grep -q -- 'PRIVATE KEY-----' "$cert" ||
                { veskard_sign_fail "$cert is a PEM certificate without its key: give the key with --key KEY"; return 1; }
            veskard_sign_key=$cert
        fi
        veskard_sign_readable key "$veskard_sign_key" || return 1
        grep -q -- 'PRIVATE KEY-----' "$veskard_sign_key" ||
            { veskard_sign_fail "$veskard_sign_key holds no PEM private key"; return 1; }
        veskard_sign_chain=$(openssl crl2pkcs7 -nocrl -certfile "$cert" 2>/dev/null | openssl pkcs7 -print_certs 2>/dev/null) &&
            veskard_sign_leaf=$(openssl x509 -in "$cert" 2>/dev/null) ||
            { veskard_sign_fail "$cert: the certificate cannot be read"; return 1; }
        secret=$veskard_sign_key
    else
        [ -z "$veskard_sign_key" ] ||
            { veskard_sign_fail "--key goes with a PEM certificate, and $cert is none"; return 1; }
        openssl asn1parse -inform DER -in "$cert" >/dev/null 2>&1 ||
            { veskard_sign_fail "$cert is neither a PKCS#12 file (.p12, .pfx) nor a PEM certificate"; return 1; }
        veskard_sign_kind=pkcs12
        secret=$cert
    fi
    veskard_sign_read_password "$secret" || return 1
    veskard_sign_opens ||
        { veskard_sign_fail "the password does not open $secret (wrong password, or a damaged file)"; return 1; }
    if [ $veskard_sign_kind = pkcs12 ]; then
        veskard_sign_chain=$(veskard_sign_with_password openssl pkcs12 -legacy -in "$cert" -nokeys -passin fd:3 2>/dev/null) &&
            veskard_sign_leaf=$(veskard_sign_with_password openssl pkcs12 -legacy -in "$cert" -nokeys -clcerts -passin fd:3 2>/dev/null |
                                openssl x509 2>/dev/null) ||
            { veskard_sign_fail "$cert holds no certificate"; return 1; }
    else
        [ "$(openssl x509 -noout -pubkey <<<"$veskard_sign_leaf")" = \
          "$(veskard_sign_with_password openssl pkey -in "$veskard_sign_key" -pubout -passin fd:3 2>/dev/null)" ] ||
            { veskard_sign_fail "$veskard_sign_key is not the key of the certificate in $cert"; return 1; }
    fi
    openssl x509 -noout -checkend 0 <<<"$veskard_sign_leaf" >/dev/null ||
        { veskard_sign_fail "the certificate in $cert has expired ($(openssl x509 -noout -enddate <<<"$veskard_sign_leaf"))"; return 1; }
    veskard_sign_leaf_hash=$(openssl x509 -outform DER <<<"$veskard_sign_leaf" | sha256sum | cut -d' ' -f1)
    veskard_sign_ready=1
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
    local trust=$1 file output failed=0
    shift
    for file in "$@"; do
        if ! output=$(osslsigncode verify -CAfile "$trust" -require-leaf-hash "sha256:$veskard_sign_leaf_hash" \
                          -in "$file" 2>&1); then
            veskard_sign_fail "the signature of $(basename "$file") does not verify:" "$output" || failed=1
        fi
    done
    return $failed
}

veskard_sign_verify() (
    set +x
    veskard_sign_credentials || exit 1
    work=$(mktemp -d) || exit 1
    trap 'rm -rf "$work"' EXIT
    veskard_sign_trust "$work/trust.pem" || exit 1
    veskard_sign_verify_against "$work/trust.pem" "$@" || exit 1
    echo "verified: $*"
)

# veskard_sign_modules FOLDER: the modules in FOLDER and its setup, into the array
# veskard_sign_found.
veskard_sign_modules() {
    local folder=$1 file
    veskard_sign_found=()
    [ -d "$folder" ] || { veskard_sign_fail "$folder: no such folder"; return 1; }
    for file in "$folder"/*; do
        # The modules, and the setup that registers them (Tools.Setup.exe).
        case ${file,,} in *.arx | *.setup.exe) ;; *) continue ;; esac
        [ ! -L "$file" ] || { veskard_sign_fail "$file is a symbolic link: sign the file it points to"; return 1; }
        [ -f "$file" ] && veskard_sign_found+=("$file")
    done
    [ ${#veskard_sign_found[@]} -gt 0 ] || { veskard_sign_fail "no modules (*.arx) in $folder"; return 1; }
}

# Signs every module to a copy beside it, verifies every copy, and only then
# puts the copies in place: a failure leaves every module as it was.
veskard_sign_folder() (
    set +x
    folder=${1%/}
    veskard_sign_modules "$folder" || exit 1
    [ -w "$folder" ] || veskard_sign_fail "cannot write into $folder" || exit 1
    veskard_sign_credentials || exit 1
    work=$(mktemp -d "$folder/.veskard-sign.XXXXXX") || veskard_sign_fail "cannot write into $folder" || exit 1
    trap 'rm -rf "$work"' EXIT
    trap 'exit 1' INT TERM HUP
    veskard_sign_trust "$work/trust.pem" || exit 1

    options=(-h sha256)
    if [ -n "$veskard_sign_timestamp" ]; then
        options+=(-ts "$veskard_sign_timestamp")
    else
        echo "sign: no timestamp server given (--timestamp URL): the signatures carry no timestamp and stop verifying when the certificate expires" >&2
    fi
    case $veskard_sign_kind in
        pkcs12) options+=(-pkcs12 "$veskard_sign_cert") ;;
        pem) options+=(-certs "$veskard_sign_cert" -key "$veskard_sign_key") ;;
    esac

    signed=()
    for module in "${veskard_sign_found[@]}"; do
        copy=$work/$(basename "$module")
        # A module signed before gets the new signature in place of the old.
        if ! output=$(veskard_sign_with_password osslsigncode sign "${options[@]}" -readpass /dev/fd/3 \
                          -in "$module" -out "$copy" 2>&1); then
            veskard_sign_fail "$(basename "$module") could not be signed; nothing in $folder was changed:" "$output" || exit 1
        fi
        chmod --reference="$module" "$copy"
        signed+=("$copy")
    done
    veskard_sign_verify_against "$work/trust.pem" "${signed[@]}" ||
        veskard_sign_fail "nothing in $folder was changed" || exit 1
    for copy in "${signed[@]}"; do
        mv -f "$copy" "$folder/" || veskard_sign_fail "cannot replace $folder/$(basename "$copy")" || exit 1
    done
    for module in "${veskard_sign_found[@]}"; do
        echo "signed and verified: $module"
    done
)
