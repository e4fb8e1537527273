# Authenticode signing of the modules with the user's own code-signing
# certificate (SHA-256, osslsigncode), for hosts that trust signed modules.
# Sourced by script/sign, package, fieldcheck and release, with the two
# files it rests on: signCredentials.sh (the options, the password, the
# certificate and key) and signVerify.sh (verifying signatures):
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
# The copies signed are put in place as place.sh puts a run's files.
source "$(dirname "${BASH_SOURCE[0]}")/place.sh"
source "$VESKARD_ROOT/script/lib/signCredentials.sh"
source "$VESKARD_ROOT/script/lib/signVerify.sh"
veskard_on_cleanup veskard_sign_folder_cleanup

# veskard_sign_modules FOLDER: the modules in FOLDER and its setup, into the array
# veskard_sign_found.
veskard_sign_modules() {
    local folder=$1 file
    veskard_sign_found=()
    veskard_ensure "$folder: no such folder" test -d "$folder" || return 1
    for file in "$folder"/*; do
        # The modules, the setup that registers them (Tools.Setup.exe) and
        # the package that installs them (Tools.msi).
        case ${file,,} in *.arx | *.setup.exe | *.msi) ;; *) continue ;; esac
        [ ! -L "$file" ] || { veskard_sign_fail "$file is a symbolic link: sign the file it points to"; return 1; }
        [ -f "$file" ] && veskard_sign_found+=("$file")
    done
    [ ${#veskard_sign_found[@]} -gt 0 ] || veskard_fail "no modules (*.arx) in $folder"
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
    veskard_sign_untraced veskard_sign_folder_once "$@"
}
veskard_sign_folder_once() {
    local status=0
    veskard_sign_work= veskard_sign_roots=
    veskard_sign_folder_steps "$@" || status=$?
    veskard_sign_folder_cleanup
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
    local folder=${1%/} shown=${2:-${1%/}} options module copy output status signed=()
    veskard_sign_modules "$folder" || return 1
    veskard_ensure "cannot write into $shown" test -w "$folder" || return 1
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
    veskard_ensure "cannot write into $shown" test -n "$veskard_sign_work" || return 1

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
        # Ended by an interrupt, the script ends, and its line says so.
        veskard_end_if_interrupted $status
        if [ $status -ne 0 ] || [ ! -s "$copy" ]; then
            veskard_sign_fail "$(basename -- "$module") could not be signed: $(veskard_sign_cause "$output" "$module"); nothing in $shown was changed" "$output"
            return 1
        fi
        chmod --reference="$module" "$copy" 2>/dev/null ||
            { veskard_fail "$(basename -- "$module") could not be signed: the disk is full; nothing in $shown was changed"; return 1; }
        signed+=("$copy")
    done
    veskard_sign_unchanged="; nothing in $shown was changed"
    veskard_sign_verify_against "$veskard_sign_roots/trust.pem" "${signed[@]}" || return 1
    # Renames within one folder, interrupts held off: the modules replaced
    # stay linked in the work folder until every copy is in place, and are
    # put back when one fails.
    local names=()
    for copy in "${signed[@]}"; do names+=("$(basename -- "$copy")"); done
    mkdir -- "$veskard_sign_work/before"
    veskard_hold_interrupts
    status=0
    veskard_place_all "$veskard_sign_work" "$folder" "$veskard_sign_work/before" "${names[@]}" || status=$?
    [ $status -ne 0 ] || [ $# -gt 1 ] || veskard_interrupted_state="every module was signed already"
    veskard_hear_interrupts
    [ $status -eq 0 ] || { veskard_fail "cannot replace the modules in $shown; nothing in it was changed"; return 1; }
    for module in "${veskard_sign_found[@]}"; do
        echo "signed and verified: $module"
    done
}
