#include "products.h"
#include "releaseFacts.h"

static const WCHAR kProductRoot[] = L"Software\\Autodesk\\AutoCAD";

// R24.3 -> 24; 0 for a name that is not a release.
static int releaseOfKey(const WCHAR* name) {
    if (name[0] != 'R' && name[0] != 'r')
        return 0;
    int release = 0;
    int at = 1;
    for (; name[at] >= '0' && name[at] <= '9' && at < 4; at++)
        release = release * 10 + (name[at] - '0');
    return at > 1 && name[at] == '.' ? release : 0;
}

static Product* productOf(Product* products, int& count, int capacity, bool& tooMany, const WCHAR* key) {
    for (int i = 0; i < count; i++) {
        if (sameName(products[i].key, key))
            return &products[i];
    }
    if (count == capacity) {
        tooMany = true;
        return nullptr;
    }
    Product* product = &products[count++];
    Text text = {product->key, kKeyCapacity, 0, false};
    add(text, key);
    product->shortKey = product->key + textLength(kProductRoot) + 1;
    product->name[0] = 0;
    product->release = 0;
    product->x64 = false;
    product->onMachine = false;
    product->machineView = 0;
    product->bothViews = false;
    product->forUser = false;
    return product;
}

static void readProductName(HKEY hive, REGSAM view, Product& product) {
    HKEY key;
    if (RegOpenKeyExW(hive, product.key, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
        return;
    DWORD type = 0;
    DWORD size = (kProductNameCapacity - 1) * sizeof(WCHAR);
    if (RegQueryValueExW(key, L"ProductName", nullptr, &type, reinterpret_cast<BYTE*>(product.name), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
        product.name[size / sizeof(WCHAR)] = 0;
    else
        product.name[0] = 0;
    RegCloseKey(key);
}

// Every ACAD-... key under every R... key of the hive in the view.
static void collect(HKEY hive, REGSAM view, bool viewIs64, Product* products, int& count, int capacity,
                    bool& tooMany) {
    HKEY root;
    if (RegOpenKeyExW(hive, kProductRoot, 0, KEY_ENUMERATE_SUB_KEYS | view, &root) != ERROR_SUCCESS)
        return;
    WCHAR releaseName[256];
    for (DWORD i = 0;; i++) {
        DWORD length = 256;
        if (RegEnumKeyExW(root, i, releaseName, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        int release = releaseOfKey(releaseName);
        HKEY releaseKey;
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
            Product* product = productOf(products, count, capacity, tooMany, key.at);
            if (product == nullptr)
                break;
            product->release = release;
            if (hive == HKEY_CURRENT_USER) {
                product->forUser = true;
                if (product->name[0] == 0)
                    readProductName(hive, view, *product);
            } else if (product->onMachine) {
                product->bothViews = true;
            } else {
                product->onMachine = true;
                product->machineView = view;
                product->x64 = viewIs64 || release > kLastI386Release;
                readProductName(hive, view, *product);
            }
        }
        RegCloseKey(releaseKey);
    }
    RegCloseKey(root);
}

static bool before(const Product& a, const Product& b) {
    const int kLess = 1;
    return CompareStringOrdinal(a.key, -1, b.key, -1, 1) == kLess;
}

int findProducts(Product* products, int capacity, bool& tooMany) {
    int count = 0;
    tooMany = false;
    BOOL wow64 = 0;
    IsWow64Process(GetCurrentProcess(), &wow64);
    if (wow64) {
        collect(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, true, products, count, capacity, tooMany);
        collect(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, false, products, count, capacity, tooMany);
    } else {
        // 32-bit Windows: one view, 32-bit products.
        collect(HKEY_LOCAL_MACHINE, 0, false, products, count, capacity, tooMany);
    }
    collect(HKEY_CURRENT_USER, 0, false, products, count, capacity, tooMany);
    // Sorted in place; a product is large, so by swapping once per place.
    for (int i = 0; i < count; i++) {
        int least = i;
        for (int j = i + 1; j < count; j++) {
            if (before(products[j], products[least]))
                least = j;
        }
        if (least != i) {
            Product kept = products[i];
            products[i] = products[least];
            products[least] = kept;
        }
    }
    for (int i = 0; i < count; i++)
        products[i].shortKey = products[i].key + textLength(kProductRoot) + 1;
    return count;
}
