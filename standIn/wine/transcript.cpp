// accore.dll's transcript: one line per call and event, indented by how deep
// the host is in messages and evaluation, in UTF-8 on standard output.
#define ACCORE_EXPORT __declspec(dllexport)
#include "hostCore.h"
#include "lines.h"
#include "transcript.h"

int depth;
bool quiet;

static char lineBytes[kLineCapacity * 3 + 64];
extern "C" ACCORE_EXPORT void transcriptLine(const WCHAR* text) {
    if (quiet)
        return;
    char* bytes = lineBytes;
    int length = 0;
    for (int i = 0; i < depth * 2; i++)
        bytes[length++] = ' ';
    length += WideCharToMultiByte(CP_UTF8, 0, text, textLength(text), bytes + length,
                                  static_cast<int>(sizeof lineBytes) - length - 1, nullptr, nullptr);
    bytes[length++] = '\n';
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, static_cast<DWORD>(length), &written, nullptr);
}

