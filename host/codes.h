// The host's message codes and result code, and the codes of the module's
// AutoLISP functions.
#pragma once

const int kInitAppMsg = 1;
const int kLoadDwgMsg = 3;
const int kInvkSubrMsg = 5;

const int kRetOK = 0;

const int kLoaderFunctionCode = 1;
const int kPathFunctionCode = 2;
