# veskard_windows_name_problem NAME: why Windows takes no file of that name
# (nothing, and status 1, when it takes one).
veskard_windows_name_problem() {
    local name=$1 stem
    case $name in
        *[\<\>:\"/\\\|\?\*]*) echo "it holds a character Windows allows in no file name (< > : \" / \\ | ? *)"; return 0 ;;
        *[$'\001'-$'\037']*) echo "it holds a control character"; return 0 ;;
        *. | *' ') echo "Windows drops a trailing full stop or space from a file name"; return 0 ;;
    esac
    stem=${name%%.*}
    stem=${stem^^}
    case $stem in
        CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])
            echo "$stem is a device name on Windows, in any letter case and with any extension"; return 0 ;;
    esac
    return 1
}
