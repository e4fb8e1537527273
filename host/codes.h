// The host's message codes and result code.
#pragma once

const int kInitAppMsg = 1;
const int kLoadDwgMsg = 3;
const int kInvkSubrMsg = 5;

const int kRetOK = 0;
