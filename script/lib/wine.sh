# The project's own Wine prefix, made once. Every Wine program the project
# runs gets its environment from veskard.wineHost, which makes the prefix
# too, not from the shell.
veskard_wine_prefix() {
    export WINEPREFIX=$VESKARD_ROOT/build/wineprefix
    veskard_need python3 python3
    python3 -P -m veskard.wineHost make-prefix "$WINEPREFIX"
}
