# Interrupts, cleaning up, and the one way the scripts say what went wrong.
#
#   veskard_on_interrupt SCRIPT    from now on SIGINT, SIGTERM and SIGHUP end
#                                  the script with 130, 143 or 129 (as does a
#                                  command that one of them ended), after the
#                                  cleanup list has run, with one line:
#                                  "SCRIPT: interrupted; $veskard_interrupted_state"
#   veskard_on_cleanup FUNCTION    adds FUNCTION to the list run when the script
#                                  ends (once); the last added runs first (a folder
#                                  made inside another is removed before it)
#   veskard_hold_interrupts        interrupts wait until veskard_hear_interrupts
#   veskard_interrupted STATUS     STATUS is that of a command an interrupt ended
#   veskard_end_if_interrupted STATUS
#                                  ends the script as an interrupt does when
#                                  STATUS is that of a command one ended, also
#                                  when the signal reached that command alone
#                                  (a tool or the kernel killing it): the
#                                  script's line then says what it left
#   veskard_fail MESSAGE           says "script/NAME: MESSAGE"; returns 1
#   veskard_ensure MESSAGE COMMAND...
#                                  runs COMMAND; when it fails, says MESSAGE
#                                  as veskard_fail does and returns 1
veskard_interrupted_state="nothing was changed"
veskard_cleanups=()

veskard_on_cleanup() {
    local command
    for command in ${veskard_cleanups[@]+"${veskard_cleanups[@]}"}; do
        [ "$command" != "$1" ] || return 0
    done
    veskard_cleanups+=("$1")
}

veskard_interrupted() {
    case $1 in 129|130|143) return 0 ;; esac
    return 1
}
veskard_end_if_interrupted() {
    ! veskard_interrupted "$1" || exit "$1"
}

veskard_hear_interrupts() {
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
}
veskard_hold_interrupts() {
    trap '' INT TERM HUP
}

veskard_on_interrupt() {
    veskard_interrupt_script=$1
    # The line goes where the script's errors go, also when the interrupt
    # comes while a command's own errors are sent elsewhere.
    [ -n "${veskard_stderr:-}" ] || exec {veskard_stderr}>&2
    # The exit handler first: an interrupt heard before it is set would end
    # the script with 130 and no line.
    trap 'veskard_exit' EXIT
    veskard_hear_interrupts
}
veskard_exit() {
    local status=$? index
    veskard_hold_interrupts
    for ((index = ${#veskard_cleanups[@]} - 1; index >= 0; index--)); do
        # A cleanup that fails must not end the handler (set -e) before the line.
        ${veskard_cleanups[index]} || :
    done
    ! veskard_interrupted $status ||
        echo "$veskard_interrupt_script: interrupted; $veskard_interrupted_state" >&"$veskard_stderr"
}

veskard_fail() {
    echo "script/${0##*/}: $1" >&2
    return 1
}
veskard_ensure() {
    "${@:2}" || veskard_fail "$1"
}
