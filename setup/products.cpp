/*
 * Builds one list of products out of several registry places. findProducts runs collect once per
 * hive and view; collect walks release keys and the product keys below them, and productOf finds
 * or appends the entry for each path. The path is the identity, so a product met in several places
 * stays one entry with several flags set. If memory runs out, cut is set, collecting stops and
 * what was found so far is still sorted and returned. The list lives in one process heap block
 * that Products.at points to.
 */
#include "products.h"

static const WCHAR kProductRoot[] = L"Software\\Autodesk\\AutoCAD";

// The key must begin with kProductRoot and a backslash, as collect builds it. The result points
// into the product, so it is good only while that product stays in place.
const WCHAR* shortKeyOf(const Product& product) {
    return product.key + textLength(kProductRoot) + 1;
}

// R24.3 -> 24; 0 for a name that is not a release.
static int releaseOfKey(const WCHAR* name) {
    if (name[0] != 'R' && name[0] != 'r')
        return 0;
    int release = 0;
    int at = 1;
    // At most three digits are read, which also bounds the number. R24.3 stops at the dot with 24;
    // R1234.0 stops at the 4, finds no dot and gives 0, as does R24.
    for (; name[at] >= '0' && name[at] <= '9' && at < 4; at++)
        release = release * 10 + (name[at] - '0');
    return at > 1 && name[at] == '.' ? release : 0;
}

// Finds the entry for the key or appends a blank one; null when memory ran out. The pointer is
// good only until the next call, since growing may move the whole array.
static Product* productOf(Products& products, const WCHAR* key) {
    for (int i = 0; i < products.count; i++) {
        if (sameName(products.at[i].key, key))
            return &products.at[i];
    }
    if (products.count == products.capacity) {
        int capacity = products.capacity == 0 ? 32 : products.capacity * 2;
        ULONG_PTR size = static_cast<ULONG_PTR>(capacity) * sizeof(Product);
        void* grown = products.at == nullptr ? HeapAlloc(GetProcessHeap(), 0, size)
                                             : HeapReAlloc(GetProcessHeap(), 0, products.at, size);
        // A failed HeapReAlloc leaves the old block valid, so at and capacity change only after
        // this check and the earlier entries survive.
        if (grown == nullptr) {
            products.cut = true;
            return nullptr;
        }
        products.at = static_cast<Product*>(grown);
        products.capacity = capacity;
    }
    Product* product = &products.at[products.count++];
    // The heap block is not zeroed, so every field of the new entry has to be set here.
    Text text = {product->key, kKeyCapacity, 0, false};
    add(text, key);
    product->name[0] = 0;
    product->release = 0;
    product->in64 = false;
    product->in32 = false;
    product->forUser = false;
    return product;
}

static void readProductName(HKEY hive, REGSAM view, Product& product) {
    HKEY key;
    if (RegOpenKeyExW(hive, product.key, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return;
    DWORD type = 0;
    // One character is held back for the terminator, because a registry string need not be stored
    // with one. A longer value fails the read and leaves the name empty.
    DWORD size = (kProductNameCapacity - 1) * sizeof(WCHAR);
    if (RegQueryValueExW(key, L"ProductName", nullptr, &type, reinterpret_cast<BYTE*>(product.name), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
        product.name[size / sizeof(WCHAR)] = 0;
    else
        product.name[0] = 0;
    RegCloseKey(key);
}

// Tells collect which flag of the product to set.
enum class Where { kUser, kMachine64, kMachine32 };

// Every ACAD-... key under every R... key of the hive in the view.
static void collect(HKEY hive, REGSAM view, Where where, Products& products) {
    HKEY root;
    if (RegOpenKeyExW(hive, kProductRoot, 0, KEY_ENUMERATE_SUB_KEYS | view, &root) != ERROR_SUCCESS)
        return;
    WCHAR releaseName[256];
    // When productOf runs out of memory, the inner loop only breaks, so that releaseKey is closed;
    // this test then ends the outer loop.
    for (DWORD i = 0; !products.cut; i++) {
        // RegEnumKeyExW overwrites length with the name's length, so the buffer size is set again
        // before each call.
        DWORD length = 256;
        if (RegEnumKeyExW(root, i, releaseName, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        int release = releaseOfKey(releaseName);
        HKEY releaseKey;
        // The release is tested first, so a key that is no release is never opened. The view flag
        // is repeated on each open to stay in the same view.
        if (release == 0 ||
            RegOpenKeyExW(root, releaseName, 0, KEY_ENUMERATE_SUB_KEYS | view, &releaseKey) != ERROR_SUCCESS)
            continue;
        WCHAR productName[256];
        for (DWORD j = 0;; j++) {
            length = 256;
            if (RegEnumKeyExW(releaseKey, j, productName, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            if (!startsWithName(productName, L"ACAD-"))
                continue;
            Buffer<kKeyCapacity> key;
            add(key, kProductRoot);
            add(key, L"\\");
            add(key, releaseName);
            add(key, L"\\");
            add(key, productName);
            Product* product = productOf(products, key.at);
            if (product == nullptr)
                break;
            product->release = release;
            if (where == Where::kUser)
                product->forUser = true;
            else if (where == Where::kMachine64)
                product->in64 = true;
            else
                product->in32 = true;
            // The first place that yields a name wins, so the order of the collect calls decides
            // whose name is kept.
            if (product->name[0] == 0)
                readProductName(hive, view, *product);
        }
        RegCloseKey(releaseKey);
    }
    RegCloseKey(root);
}

static bool before(const Product& a, const Product& b) {
    // CompareStringOrdinal gives 1 for less, 2 for equal and 3 for greater. The -1 lengths mean
    // terminated strings, and the final 1 ignores letter case, as registry key names do.
    const int kLess = 1;
    return CompareStringOrdinal(a.key, -1, b.key, -1, 1) == kLess;
}

Products findProducts() {
    Products products = {nullptr, 0, 0, false, false};
    BOOL wow64 = 0;
    // True for a 32-bit process on 64-bit Windows. If the call fails, wow64 keeps its 0 and one
    // view is read.
    IsWow64Process(GetCurrentProcess(), &wow64);
    products.twoViews = wow64 != 0;
    // The machine's names first: a product's name is its installer's.
    if (wow64) {
        collect(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, Where::kMachine64, products);
        collect(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, Where::kMachine32, products);
    } else {
        collect(HKEY_LOCAL_MACHINE, 0, Where::kMachine32, products);
    }
    collect(HKEY_CURRENT_USER, 0, Where::kUser, products);
    // Sorted in place; a product is large, so by swapping once per place.
    for (int i = 0; i < products.count; i++) {
        int least = i;
        for (int j = i + 1; j < products.count; j++) {
            if (before(products.at[j], products.at[least]))
                least = j;
        }
        if (least != i) {
            Product kept = products.at[i];
            products.at[i] = products.at[least];
            products.at[least] = kept;
        }
    }
    return products;
}
