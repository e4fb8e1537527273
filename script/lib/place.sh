# Putting a run's files into the user's folder all or nothing. The files are
# made in a staging folder inside the target folder (one file system, so
# that each move is a rename), and moved in only once all of them are made:
#
#   veskard_place_begin SCRIPT FOLDER   makes FOLDER (and the folders above it
#                                       that are missing) and the staging
#                                       folder, $veskard_staging; from now on
#                                       an interrupt, a failure or the end of
#                                       the script removes what is left of
#                                       the run, and the folders it made
#   veskard_place_modules NAME TAG...   copies the deliverables of these tags,
#                                       and the setup that registers them,
#                                       into the staging folder, named after
#                                       the application NAME (built first when
#                                       dist/ lacks one); their names are in
#                                       the array veskard_placed
#   veskard_place_bundle NAME FROM [VERSION]
#                                       makes NAME.bundle (the application's
#                                       files in the folder FROM and the
#                                       staged modules) and NAME.msi, the
#                                       package that installs it, in the
#                                       staging folder (veskard.bundle)
#   veskard_place_commit NAME...        moves each staged NAME into FOLDER,
#                                       replacing a file or a folder (the
#                                       bundle) of that name; when a move
#                                       fails, all of FOLDER is put back as
#                                       it was
#   veskard_place_all FROM TO ASIDE NAME...
#                                       the moves of veskard_place_commit, for
#                                       any two folders of one file system
#                                       (signing puts its copies in place so):
#                                       what is replaced is kept in the
#                                       folder ASIDE until every NAME is in
#                                       place, and put back when one fails;
#                                       run with interrupts held
#
# Interrupts are held off only while the files are moved (renames, over in
# milliseconds) and while what is left is removed.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

veskard_place_script= veskard_place_folder= veskard_staging= veskard_place_made=()

veskard_place_cleanup() {
    [ -z "$veskard_staging" ] || rm -rf -- "$veskard_staging"
    veskard_staging=
    # The folders this run made, deepest first, where they stayed empty.
    local index
    for ((index = ${#veskard_place_made[@]} - 1; index >= 0; index--)); do
        rmdir -- "${veskard_place_made[index]}" 2>/dev/null || [ ! -e "${veskard_place_made[index]}" ] || break
    done
    veskard_place_made=()
}
veskard_on_cleanup veskard_place_cleanup

veskard_place_begin() {
    local folder=$2 missing=()
    # A folder named -dir is ./-dir to every command below.
    case $folder in -*) folder=./$folder ;; esac
    set -- "$1" "$folder"
    veskard_place_script=$1 veskard_place_folder=$2
    # The folders to make, the deepest first; no command runs here, so an
    # interrupt cannot cut one short (/a/b -> /a, b -> .).
    while [ ! -e "$folder" ] && [ ! -L "$folder" ]; do
        missing+=("$folder")
        folder=${folder%/}
        case $folder in */*) folder=${folder%/*}; folder=${folder:-/} ;; *) folder=. ;; esac
    done
    veskard_on_interrupt "$1"
    veskard_interrupted_state="$2 is as it was"
    local index error status
    # Each folder is noted before it is made: an interrupt that comes while
    # mkdir runs ends the script once mkdir is done, and the cleanup then
    # removes the folder too.
    for ((index = ${#missing[@]} - 1; index >= 0; index--)); do
        veskard_place_made+=("${missing[index]}")
        error=$(mkdir -- "${missing[index]}" 2>&1) ||
            { status=$?
              veskard_place_failed $status "cannot make the folder ${missing[index]}: $(veskard_place_reason "$error")"
              unset 'veskard_place_made[-1]'
              return 1; }
    done
    [ -d "$2" ] || { veskard_place_fail "$2 is not a folder"; return 1; }
    # The staging folder too is named before it is made, where mktemp -d
    # would make it before the script learns its name, and an interrupt in
    # between would leave it. The process number keeps it apart from every
    # live run's; one of that name is a dead run's, and another name is tried.
    local attempt
    for attempt in 1 2 3 4; do
        veskard_staging=$2/.${veskard_place_script##*/}.$$.$RANDOM
        error=$(mkdir -m 700 -- "$veskard_staging" 2>&1) && return 0
        status=$? veskard_staging=
        case $error in *"File exists"*) ;; *) break ;; esac
    done
    veskard_place_failed $status "cannot write into $2: $(veskard_place_reason "$error")"
    return 1
}

veskard_place_fail() {
    echo "$veskard_place_script: $1" >&2
    return 1
}

# veskard_place_failed STATUS MESSAGE: says MESSAGE of a command that ended
# with STATUS, unless an interrupt ended it: the script then ends, and its
# own line says what happened.
veskard_place_failed() {
    veskard_end_if_interrupted "$1"
    veskard_place_fail "$2"
}

# The reason in a tool's error message, in the words a person reads.
veskard_place_reason() {
    case $1 in
        *"No space left"*|*"Disk quota"*) echo "the disk is full" ;;
        *"Permission denied"*) echo "permission denied" ;;
        *"Read-only file system"*) echo "the file system is read-only" ;;
        *) echo "${1##*: }" ;;
    esac
}

# veskard_place_copy SOURCE NAME: copies SOURCE into the staging folder as
# NAME, with one plain line when it cannot.
veskard_place_copy() {
    local error
    # With its time, which the package's cabinet keeps: the same files give
    # the same package.
    error=$(cp --preserve=timestamps -- "$1" "$veskard_staging/$2" 2>&1) ||
        veskard_place_failed $? "cannot write $2 into $veskard_place_folder: $(veskard_place_reason "$error"); nothing in it was changed"
}

veskard_place_modules() {
    local name=$1 tag preset presets=() missing found index tagPresets=()
    shift
    local tags=("$@")
    # The tree of each tag's module, asked of the release table once.
    if [ $# -gt 0 ]; then
        found=$(veskard_python releases architecture "$@") || return 1
        mapfile -t tagPresets <<<"$found"
        tagPresets=("${tagPresets[@]/#/windows-}")
    fi
    # The setup is an i386 program for every module: the i386 tree builds it.
    presets=(windows-x86)
    for preset in ${tagPresets[@]+"${tagPresets[@]}"}; do
        case " ${presets[*]-} " in *" $preset "*) ;; *) presets+=("$preset") ;; esac
    done
    for preset in "${presets[@]}"; do
        missing=
        [ "$preset" != windows-x86 ] || [ -f "$VESKARD_ROOT/dist/Veskard.Setup.exe" ] || missing=1
        for index in "${!tags[@]}"; do
            [ "${tagPresets[index]}" != "$preset" ] || [ -f "$VESKARD_ROOT/dist/Veskard.ARX.${tags[index]}.arx" ] ||
                missing=1
        done
        if [ -n "$missing" ]; then
            echo "$veskard_place_script: building the modules of build/$preset first (a few seconds)" >&2
            veskard_build_tools
            veskard_build_tree "$preset" -DVESKARD_RELEASES= --target veskard_deliverables || return 1
        fi
    done
    # Read while no build writes dist/.
    for preset in "${presets[@]}"; do veskard_lock_tree "$preset" shared; done
    veskard_placed=()
    for tag; do
        veskard_place_copy "$VESKARD_ROOT/dist/Veskard.ARX.$tag.arx" "$name.ARX.$tag.arx" || return 1
        veskard_placed+=("$name.ARX.$tag.arx")
    done
    veskard_place_copy "$VESKARD_ROOT/dist/Veskard.Setup.exe" "$name.Setup.exe" || return 1
    veskard_placed+=("$name.Setup.exe")
    for preset in "${presets[@]}"; do veskard_unlock_tree "$preset"; done
}

veskard_place_bundle() {
    local name=$1 from=$2 said status=0 options=()
    [ -z "${3:-}" ] || options+=(--version="$3")
    veskard_package_tools
    said=$(veskard_python bundle make --name="$name" --from="$from" --modules="$veskard_staging" \
               --out="$veskard_staging" ${options[@]+"${options[@]}"} 2>&1) || status=$?
    if [ $status -ne 0 ]; then
        said=${said##*$'\n'}
        case $said in *"No space left"* | *"Disk quota"* | *"Permission denied"* | *"Read-only"*) said=$(veskard_place_reason "$said") ;; esac
        veskard_place_failed $status "cannot make $name.bundle and $name.msi: $said; nothing in $veskard_place_folder was changed"
        return 1
    fi
    [ -z "$said" ] || printf '%s\n' "$said" | sed "s|^note: |$veskard_place_script: note: |" >&2
}

veskard_place_commit() {
    local folder=$veskard_place_folder aside=$veskard_staging/.replaced status=0
    mkdir -- "$aside" || return 1
    veskard_hold_interrupts
    veskard_place_all "$veskard_staging" "$folder" "$aside" "$@" || status=$?
    [ $status -ne 0 ] || veskard_interrupted_state="every file of the run was in place already"
    veskard_hear_interrupts
    [ $status -eq 0 ] || veskard_place_fail "cannot move the files into $folder; nothing in it was changed"
}

veskard_place_all() {
    local from=$1 folder=$2 aside=$3 name moved=() status=0
    shift 3
    for name; do
        # The file replaced stays reachable in ASIDE (a second link, or a
        # copy where the file system has no links) until the end; a folder
        # replaced (the bundle) is moved there whole.
        if [ -d "$folder/$name" ] && [ ! -L "$folder/$name" ]; then
            mv -T -- "$folder/$name" "$aside/$name" 2>/dev/null || { status=1; break; }
        elif [ -e "$folder/$name" ]; then
            ln -- "$folder/$name" "$aside/$name" 2>/dev/null || cp -p -- "$folder/$name" "$aside/$name" 2>/dev/null ||
                { status=1; break; }
        fi
        if ! mv -f -T -- "$from/$name" "$folder/$name" 2>/dev/null; then
            status=1
            [ ! -d "$aside/$name" ] || [ -e "$folder/$name" ] || mv -T -- "$aside/$name" "$folder/$name"
            break
        fi
        moved+=("$name")
    done
    if [ $status -ne 0 ]; then
        for name in ${moved[@]+"${moved[@]}"}; do
            if [ -d "$aside/$name" ] && [ ! -L "$aside/$name" ]; then
                rm -rf -- "$folder/$name"
                mv -T -- "$aside/$name" "$folder/$name"
            elif [ -e "$aside/$name" ]; then
                mv -f -- "$aside/$name" "$folder/$name"
            else
                rm -rf -- "$folder/$name"
            fi
        done
    fi
    return $status
}
