// accore.dll's transcript (transcript.cpp): how deep the host is, and
// whether the transcript is quiet.
#pragma once

extern int depth;
extern bool quiet;
