// What the message dispatch runs; each operation takes and gives nothing.
#pragma once

void defineLoaderFunction();
void runLoaderFunction();
void definePathFunction();
void returnModuleDirectory();
