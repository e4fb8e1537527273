// Wide text as the host and Windows take it: 16-bit characters ended by a zero.
#pragma once

#if defined(_WIN32)
typedef wchar_t WideChar;
#define WIDE(text) L##text
#else
typedef char16_t WideChar;
#define WIDE(text) u##text
#endif
