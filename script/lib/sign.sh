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
#   veskard_sign_package FILE FOLDER   signs the Windows Installer package FILE
#                                      (in a staging folder of FOLDER) in place
#   veskard_sign_verify FILE...        verifies signatures made by the
#                                      certificate of these options
#
# The password comes from VESKARD_SIGN_PASSWORD or a silent prompt. It stays
# in a shell variable of this process and reaches openssl and osslsigncode
# only through a pipe on file descriptor 3 (fd:3, /dev/fd/3): never an
# argument, an environment variable of theirs, or a file.
[ -n "${VESKARD_ROOT:-}" ] || source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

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
        echo "script/$(basename "$0"): $1" >&2
    elif [ -n "${veskard_sign_verbose:-}" ]; then
        echo "script/$(basename "$0"): $1" >&2
        veskard_sign_report "$2"
    else
        echo "script/$(basename "$0"): $1 (--verbose shows what the tool said)" >&2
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

# veskard_sign_passing_password COMMAND...: runs COMMAND, another of the
# scripts, with the password this run opened the key with in its
# VESKARD_SIGN_PASSWORD; a trace (bash -x) is paused, as it would show it.
veskard_sign_passing_password() {
    local trace=${-//[^x]/} status=0
    set +x
    VESKARD_SIGN_PASSWORD=$veskard_sign_password "$@" || status=$?
    [ -z "$trace" ] || set -x
    return $status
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
        veskard_sign_is_pkcs12 "$cert" ||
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
        local certificateKey privateKey
        certificateKey=$(openssl x509 -noout -pubkey <<<"$veskard_sign_leaf")
        privateKey=$(veskard_sign_with_password openssl pkey -in "$veskard_sign_key" -pubout -passin fd:3 2>/dev/null) || true
        [ "$certificateKey" = "$privateKey" ] ||
            { veskard_sign_fail "$veskard_sign_key is not the key of the certificate in $cert"; return 1; }
    fi
    veskard_sign_usable || return 1
    veskard_sign_leaf_hash=$(openssl x509 -outform DER <<<"$veskard_sign_leaf" | sha256sum | cut -d' ' -f1)
    veskard_sign_ready=1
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

# For --verify: the signer's certificate, and the chain to trust, from CERT
# alone: a PEM or DER certificate, or the public part of a PKCS#12 file,
# which needs its password only where the file keeps its certificates behind it.
veskard_sign_certificate() {
    local cert=$veskard_sign_cert
    veskard_sign_readable certificate "$cert" || return 1
    if grep -q -- '-----BEGIN CERTIFICATE-----' "$cert"; then
        veskard_sign_chain=$(openssl crl2pkcs7 -nocrl -certfile "$cert" 2>/dev/null | openssl pkcs7 -print_certs 2>/dev/null) &&
            veskard_sign_leaf=$(openssl x509 -in "$cert" 2>/dev/null) ||
            { veskard_sign_fail "$cert: the certificate cannot be read"; return 1; }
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
    veskard_sign_leaf_hash=$(openssl x509 -outform DER <<<"$veskard_sign_leaf" | sha256sum | cut -d' ' -f1)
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
        case $status in 129|130|143) return 1 ;; esac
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
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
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
        # The modules, the setup that registers them (Tools.Setup.exe) and
        # the package that installs them (Tools.msi).
        case ${file,,} in *.arx | *.setup.exe | *.msi) ;; *) continue ;; esac
        [ ! -L "$file" ] || { veskard_sign_fail "$file is a symbolic link: sign the file it points to"; return 1; }
        [ -f "$file" ] && veskard_sign_found+=("$file")
    done
    [ ${#veskard_sign_found[@]} -gt 0 ] || { veskard_sign_fail "no modules (*.arx) in $folder"; return 1; }
}

# veskard_sign_cause OUTPUT FILE: why osslsigncode could not sign FILE, in
# a person's words, from what it said and what the disk has left.
veskard_sign_cause() {
    local output=$1 file=$2 room
    local magic
    magic=$(head -c 4 -- "$file" 2>/dev/null | od -An -tx1 | tr -d ' \n')
    if [[ ${file,,} == *.msi ]] && [ "$magic" != d0cf11e0 ]; then
        echo "it is not a Windows Installer package"
    elif [[ ${file,,} != *.msi ]] && [ "${magic:0:4}" != 4d5a ]; then
        echo "it is not a Windows module"
    elif [ -n "$veskard_sign_timestamp" ] && grep -q 'Connecting to' <<<"$output" &&
         grep -q -i -E 'connect error|connection refused|timed out|resolve|unreachable|no route' <<<"$output"; then
        echo "the timestamp server $veskard_sign_timestamp could not be reached"
    elif [ -n "$veskard_sign_timestamp" ] && grep -q 'Connecting to' <<<"$output" &&
         grep -q -i -E 'timestamp|http' <<<"$output"; then
        echo "the timestamp server $veskard_sign_timestamp gave no timestamp"
    else
        room=$(df -P -B1 -- "$(dirname -- "$file")" 2>/dev/null | awk 'NR == 2 { print $4 }')
        if [ -n "$room" ] && [ "$room" -lt $(( $(stat -c %s -- "$file") + 65536 )) ]; then
            echo "the disk is full"
        else
            echo "osslsigncode failed"
        fi
    fi
}

# veskard_sign_folder FOLDER [SHOWN]: signs every module to a copy beside it,
# verifies every copy, and only then puts the copies in place, all at once:
# a failure or an interrupt leaves every module as it was. SHOWN is the
# folder's name in messages (default FOLDER); the script's interrupt line
# says what is signed when FOLDER is the user's own (no SHOWN).
veskard_sign_folder() {
    local trace=${-//[^x]/} status=0
    set +x
    veskard_sign_work= veskard_sign_roots=
    veskard_sign_folder_steps "$@" || status=$?
    veskard_sign_folder_cleanup
    [ -z "$trace" ] || set -x
    return $status
}

veskard_sign_package() {
    local file=$1 shown=$2 work status=0
    work=$(dirname -- "$file")/.sign-package
    mkdir -- "$work" && mv -- "$file" "$work/" || { veskard_sign_fail "cannot write into $shown"; return 1; }
    veskard_sign_folder "$work" "$shown" >/dev/null || status=$?
    mv -- "$work/$(basename -- "$file")" "$file" && rmdir -- "$work" || status=1
    return $status
}

veskard_sign_folder_cleanup() {
    [ -z "${veskard_sign_work:-}" ] || rm -rf -- "$veskard_sign_work"
    [ -z "${veskard_sign_roots:-}" ] || rm -rf -- "$veskard_sign_roots"
    veskard_sign_work= veskard_sign_roots=
}

veskard_sign_folder_steps() {
    local folder=${1%/} shown=${2:-${1%/}} options module copy name output status signed=() placed=()
    veskard_sign_modules "$folder" || return 1
    [ -w "$folder" ] || { veskard_sign_fail "cannot write into $shown"; return 1; }
    veskard_sign_credentials || return 1
    # The roots are large and need not lie in FOLDER, whose disk may be full.
    veskard_sign_roots=$(mktemp -d) || { veskard_sign_roots=; veskard_sign_fail "cannot make a temporary folder"; return 1; }
    veskard_sign_trust "$veskard_sign_roots/trust.pem" || return 1
    # Named before it is made, as place.sh names its staging folder: an
    # interrupt while it is made leaves no folder of ours in FOLDER.
    local attempt
    for attempt in 1 2 3 4; do
        veskard_sign_work=$folder/.veskard-sign.$$.$RANDOM
        mkdir -m 700 -- "$veskard_sign_work" 2>/dev/null && break
        veskard_sign_work=
    done
    [ -n "$veskard_sign_work" ] || { veskard_sign_fail "cannot write into $shown"; return 1; }

    options=(-h sha256)
    if [ -n "$veskard_sign_timestamp" ]; then
        options+=(-ts "$veskard_sign_timestamp")
    elif [ -z "${veskard_sign_untimed_said:-}" ]; then
        # Once a run, which may sign the package after the modules.
        echo "script/$(basename -- "$0"): no timestamp server given (--timestamp URL): the signatures carry no timestamp and stop verifying when the certificate expires" >&2
        veskard_sign_untimed_said=1
    fi
    case $veskard_sign_kind in
        pkcs12) options+=(-pkcs12 "$veskard_sign_cert") ;;
        pem) options+=(-certs "$veskard_sign_cert" -key "$veskard_sign_key") ;;
    esac

    for module in "${veskard_sign_found[@]}"; do
        copy=$veskard_sign_work/$(basename -- "$module")
        # A module signed before gets the new signature in place of the old.
        status=0
        output=$(veskard_sign_with_password osslsigncode sign "${options[@]}" -readpass /dev/fd/3 \
                     -in "$module" -out "$copy" 2>&1) || status=$?
        # Ended by an interrupt, it is the script's line that says so.
        case $status in 129|130|143) return 1 ;; esac
        if [ $status -ne 0 ] || [ ! -s "$copy" ]; then
            veskard_sign_fail "$(basename -- "$module") could not be signed: $(veskard_sign_cause "$output" "$module"); nothing in $shown was changed" "$output"
            return 1
        fi
        chmod --reference="$module" "$copy" 2>/dev/null ||
            { veskard_sign_fail "$(basename -- "$module") could not be signed: the disk is full; nothing in $shown was changed"; return 1; }
        signed+=("$copy")
    done
    veskard_sign_unchanged="; nothing in $shown was changed"
    veskard_sign_verify_against "$veskard_sign_roots/trust.pem" "${signed[@]}" || return 1
    # Renames within one folder, interrupts held off: the modules replaced
    # stay linked in the work folder until every copy is in place, and are
    # put back when one fails.
    local traps
    traps=$(trap -p INT TERM HUP)
    trap '' INT TERM HUP
    mkdir -- "$veskard_sign_work/before"
    for copy in "${signed[@]}"; do
        name=$(basename -- "$copy")
        if ! { ln -- "$folder/$name" "$veskard_sign_work/before/$name" 2>/dev/null ||
               cp -p -- "$folder/$name" "$veskard_sign_work/before/$name" 2>/dev/null; } ||
           ! mv -f -- "$copy" "$folder/$name" 2>/dev/null; then
            for name in ${placed[@]+"${placed[@]}"}; do mv -f -- "$veskard_sign_work/before/$name" "$folder/$name"; done
            trap - INT TERM HUP
            eval "$traps"
            veskard_sign_fail "cannot replace the modules in $shown; nothing in it was changed"
            return 1
        fi
        placed+=("$name")
    done
    [ $# -gt 1 ] || veskard_interrupted_state="every module was signed already"
    trap - INT TERM HUP
    eval "$traps"
    for module in "${veskard_sign_found[@]}"; do
        echo "signed and verified: $module"
    done
}
