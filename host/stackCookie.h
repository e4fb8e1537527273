// The value the stack cookie holds in the file, of the module and of the
// setup alike: the loader replaces a cookie that still holds it with a
// random one before the code runs. python/veskard/moduleFacts.py reads it
// here, for the checks.
#pragma once

#if defined(__x86_64__)
const unsigned long long kSecurityCookieDefault = 0x00002B992DDFA232ull;
#else
const unsigned kSecurityCookieDefault = 0xBB40E64Eu;
#endif
