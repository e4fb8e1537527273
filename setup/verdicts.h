// What the setup does for each product, in each registry view it lives in,
// and the line it reports for it.
#pragma once

#include "run.h"

void registerProduct(Run& run, const Product& product);
void unregisterProduct(Run& run, const Product& product);
