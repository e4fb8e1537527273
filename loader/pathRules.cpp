// python/veskard/symbolRule.py reads readsAsOneSymbol's case labels here, so
// that the scripts refuse the names the module refuses.
#include "pathRules.h"

static bool isSeparator(WideChar c) {
    return c == '/' || c == ':' || c == '\\';
}

const WideChar* baseNameFromPath(WideChar* path, int length) {
    int i = length - 1;
    // Every full stop after the last separator becomes a zero, so the name
    // ends at the first of them.
    for (; i >= 0 && !isSeparator(path[i]); i--) {
        if (path[i] == '.')
            path[i] = 0;
    }
    return path + i + 1;
}

void applicationLoadPath(WideChar* path, int length) {
    if (length == 0)
        return;
    for (int i = 0; i < length; i++) {
        if (path[i] == '\\')
            path[i] = '/';
    }
    int fileName = length;
    while (fileName > 0 && path[fileName - 1] != '/' && path[fileName - 1] != ':')
        fileName--;
    // The file name's first character is never a cut: .Tools.arx -> .Tools
    for (int i = fileName + 1; i < length; i++) {
        if (path[i] == '.') {
            path[i] = 0;
            return;
        }
    }
}

void directoryFromPath(WideChar* path, int length) {
    int i = length;
    while (i > 0 && !isSeparator(path[i - 1]))
        i--;
    path[i] = 0;
}

bool readsAsOneSymbol(const WideChar* name) {
    if (*name == 0)
        return false;
    for (; *name != 0; name++) {
        switch (*name) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case '(':
        case ')':
        case '\'':
        case '"':
        case ';':
            return false;
        }
    }
    return true;
}
