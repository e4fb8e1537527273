# The project's own Wine prefix, made once. Every Wine program the project
# runs gets its environment from veskard.wineHost, which makes the prefix
# too, not from the shell.
veskard_wine_prefix() {
    veskard_need python3 python3
    WINEPREFIX=$(python3 -P -m veskard.wineHost make-prefix) && export WINEPREFIX
}
