/*
 * Decides for one product at a time what becomes of the application's entry under the product's
 * key, does it and reports it. registerProduct and unregisterProduct choose the registry places
 * from the options and the views the product was found in; registerAt and removeAt read what is
 * there, then write, remove or leave it. Outcomes become lines in run.details and mostly counts in
 * run.tally. run.loader, run.scratch and run.more are work buffers shared by these steps: the
 * LOADER text belongs to the latest readEntry, so a message that needs it must be built before the
 * next read.
 */
#include "verdicts.h"

#include "../loader/capacities.h"
#include "entries.h"
#include "releaseFacts.h"
#include "trustedPaths.h"

// The longest module path the module reads in full (its buffer, the zero included).
const int kModulePathLimit = kModulePathCapacity - 1;

// One place for an entry and the kind of product that reads it. With bits 0 registerAt writes
// nothing and reports untold.
struct Target {
    Place place;
    // 64 or 32, or 0 when which product reads the place cannot be told.
    int bits;
    // Why, when bits is 0.
    const WCHAR* untold;
};

// The 32-bit view is named only where the registry has two; otherwise no flag is passed and the
// one view is used.
static REGSAM view32(const Run& run) {
    return run.products.twoViews ? KEY_WOW64_32KEY : 0;
}

static const WCHAR kBothViews[] =
    L"installed as a 32-bit and as a 64-bit product: which one this user starts cannot be told; run the setup "
    L"with /all-users as an administrator";
static const WCHAR kLateIn32[] =
    L"its key lies in the 32-bit registry view, where no product of a release past the last 32-bit one reads: "
    L"nothing is written there";

// The one place a per-user entry goes, with the machine's view its product reads.
static Target userTarget(const Run& run, const Product& product, Place& machine) {
    // Past that release only a 64-bit product can be meant, so a key found only in the 32-bit view
    // gives no bits.
    bool late = product.release > kLastI386Release;
    // Set before any return, so the caller has a machine place in every case; with both views
    // present it is the 64-bit one.
    machine = Place{HKEY_LOCAL_MACHINE, product.in64 ? KEY_WOW64_64KEY : view32(run)};
    Target target = {Place{HKEY_CURRENT_USER, 0}, 0, nullptr};
    // A key this user's start left of a product since removed: no bits to tell.
    if (!product.in64 && !product.in32)
        return target;
    // Both products share the one key of the user, and a module fits only one of them, so bits
    // stays 0 and the reason is given.
    if (product.in64 && product.in32)
        target.untold = kBothViews;
    else if (product.in64)
        target.bits = 64;
    else if (!late)
        target.bits = 32;
    else
        target.untold = kLateIn32;
    return target;
}

static void addBits(Text& text, int bits) {
    add(text, bits == 64 ? L"64-bit" : L"32-bit");
}

// AutoCAD 2024 - English (R24.3\ACAD-7101:409, 64-bit)
static void addProduct(Text& text, const Product& product, int bits) {
    // A product without a name is still told apart by its short key, which follows in brackets.
    add(text, product.name[0] != 0 ? product.name : L"AutoCAD");
    add(text, L" (");
    add(text, shortKeyOf(product));
    if (bits != 0) {
        add(text, L", ");
        addBits(text, bits);
    }
    add(text, L")");
}

// Writes one report line: verdict, product, then what and more where given. Only run.details is
// written, so both texts may lie in run.more or run.loader.
static void line(Run& run, const WCHAR* verdict, const Product& product, int bits, const WCHAR* what,
                 const WCHAR* more = nullptr) {
    add(run.details, verdict);
    add(run.details, L": ");
    addProduct(run.details, product, bits);
    if (what != nullptr) {
        add(run.details, L": ");
        add(run.details, what);
    }
    if (more != nullptr)
        add(run.details, more);
    add(run.details, L"\r\n");
}

// For an entry of this user's: with /trust the folder added to TRUSTEDPATHS
// of the product's profiles, without it the report told what AutoCAD does
// there; with remove, what /trust added taken out again (before the entry,
// which holds the note of it).
static void trustFor(Run& run, const Product& product, int bits, bool remove) {
    Buffer<300> label;
    addProduct(label, product, bits);
    Buffer<kKeyCapacity + kApplicationNameCapacity + 16> entryKey;
    add(entryKey, product.key);
    add(entryKey, L"\\Applications\\");
    add(entryKey, run.folder.name);
    // On removal bits may be 0, which makes x64 false; untrustFolder does not look at it, as it
    // works from the noted text without expanding variables.
    TrustRequest request = {product.key, bits == 64, entryKey.at, run.folder.path.at, label.at};
    // tellTrust has no result, so the comma gives true: only a failed adding or taking out counts
    // as untrusted.
    bool done = remove           ? untrustFolder(request, run.details)
                : run.options.trust ? trustFolder(request, run.details)
                                    : (tellTrust(request, run.details), true);
    if (!done)
        run.tally.untrusted++;
}

static void addRegistryError(Text& text, LONG error) {
    add(text, L"the registry refused with error ");
    addNumber(text, static_cast<unsigned>(error));
}

// The module that fits, or null with the reason in why and whether a person
// must act on it.
static const Module* moduleFor(const Folder& folder, int release, int bits, Text& why, bool& needsPerson) {
    // One pass counts the modules that match in release and machine and remembers one for the
    // other machine. Only a count of exactly 1 gives a module; the rest of the function words the
    // reason.
    const Module* fitting = nullptr;
    const Module* otherMachine = nullptr;
    int fits = 0;
    unsigned machine = bits == 64 ? kMachineAmd64 : kMachineI386;
    needsPerson = false;
    clear(why);
    for (int i = 0; i < folder.moduleCount; i++) {
        if (folder.modules[i].facts.release != release)
            continue;
        if (folder.modules[i].facts.machine == machine) {
            fits++;
            fitting = &folder.modules[i];
        } else {
            otherMachine = &folder.modules[i];
        }
    }
    if (fits == 1)
        return fitting;
    if (fits > 1) {
        // With two fitting modules the choice is left to a person. A missing module or one for the
        // other machine is no such case, and registerAt counts it as fine.
        needsPerson = true;
        add(why, L"this folder holds ");
        addNumber(why, static_cast<unsigned>(fits));
        add(why, L" modules for release ");
        addNumber(why, static_cast<unsigned>(release));
        add(why, L", ");
        addBits(why, bits);
        add(why, L" (");
        bool first = true;
        // A second pass with the same two conditions, so the names listed are exactly those
        // counted.
        for (int i = 0; i < folder.moduleCount; i++) {
            if (folder.modules[i].facts.release == release && folder.modules[i].facts.machine == machine) {
                add(why, first ? L"" : L", ");
                add(why, folder.modules[i].fileName);
                first = false;
            }
        }
        add(why, L"): keep one");
        return nullptr;
    }
    if (otherMachine != nullptr) {
        add(why, L"the product is ");
        addBits(why, bits);
        add(why, L" and this folder holds only the ");
        addBits(why, bits == 64 ? 32 : 64);
        add(why, L" module for release ");
        addNumber(why, static_cast<unsigned>(release));
        add(why, L" (");
        add(why, otherMachine->fileName);
        add(why, L")");
        return nullptr;
    }
    add(why, L"no module here for release ");
    addNumber(why, static_cast<unsigned>(release));
    return nullptr;
}

// What an entry in the way is, for the report; false for one that is not in the way.
static bool addInTheWay(Run& run, const Entry& entry, const WCHAR* whose) {
    // The reason is left in run.more for the caller to print. The buffer is overwritten even when
    // the answer is false, so nothing needed later may be kept in it.
    Text& why = run.more;
    clear(why);
    add(why, whose);
    add(why, L"Applications\\");
    add(why, run.folder.name);
    switch (entry.holder) {
    case Holder::kLink:
        add(why, L" or the Applications key is a registry link, which the setup never follows, and is left as it is");
        return true;
    case Holder::kUnreadable:
        add(why, L" cannot be read, and is left as it is");
        return true;
    case Holder::kLongLoader:
        add(why, L" is another application's, and is left as it is (a LOADER of more than 32767 characters)");
        return true;
    case Holder::kOther:
        add(why, L" is another application's, and is left as it is (LOADER ");
        // run.loader must still hold the LOADER of this very entry, so no other readEntry may come
        // between.
        add(why, entry.hasLoader ? run.loader.at : L"none");
        add(why, L"); if that is an older copy of this application, run its setup with /uninstall first");
        return true;
    default:
        return false;
    }
}

// An entry of this application's setup in another folder may be taken over
// when its module is gone, or its folder holds this application.
static bool replaceable(Run& run, const Entry& entry) {
    // An entry without a LOADER loads no module, so there is nothing to protect.
    if (!entry.hasLoader)
        return true;
    Text& path = run.scratch;
    clear(path);
    addFilePath(path, run.loader.at);
    if (GetFileAttributesW(path.at) == INVALID_FILE_ATTRIBUTES)
        return true;
    Text& folderPath = run.more;
    set(folderPath, run.loader.at);
    // Cuts the file name off and keeps the backslash: C:\Old\App.arx becomes C:\Old\. run.loader
    // is left whole because registerAt still prints it after a refusal.
    folderPath.length = static_cast<int>(fileNameOf(folderPath.at) - folderPath.at);
    folderPath.at[folderPath.length] = 0;
    return holdsApplication(folderPath.at, run.folder.name, path);
}

static void write(Run& run, const Product& product, const Target& target, const WCHAR* path, const WCHAR* verdict,
                  const WCHAR* more) {
    LONG written = writeEntry(run.folder, product.key, target.place, path, run.scratch, run.more);
    // Missing rights are counted apart from other errors, since running as an administrator can
    // cure them.
    if (written == ERROR_ACCESS_DENIED) {
        run.tally.denied++;
        return line(run, L"skipped", product, target.bits, L"writing here needs an administrator");
    }
    if (written != ERROR_SUCCESS) {
        clear(run.more);
        addRegistryError(run.more, written);
        run.tally.failed++;
        return line(run, L"failed", product, target.bits, run.more.at);
    }
    run.tally.done++;
    line(run, verdict, product, target.bits, path, more);
    // Comes after the entry is written because the note of the trusted folder is stored in that
    // entry, whose key must exist. Entries for all users leave the users' profiles alone.
    if (target.place.hive == HKEY_CURRENT_USER)
        trustFor(run, product, target.bits, false);
}

// Brings one place up to date: find the module, read the entry, then clean up, refuse, take over,
// confirm or write. machine is given only for an entry of this user's, and null for one for all
// users.
static void registerAt(Run& run, const Product& product, const Target& target, const Place* machine) {
    if (target.bits == 0) {
        run.tally.needs++;
        return line(run, L"skipped", product, 0, target.untold);
    }
    Buffer<512> why;
    bool needsPerson = false;
    const Module* module = moduleFor(run.folder, product.release, target.bits, why, needsPerson);
    Buffer<kModulePathLimit + 1> path;
    if (module != nullptr) {
        int pathLength = run.folder.path.length + textLength(module->fileName);
        // The length is checked before the path is built, so path is never cut. A path of exactly
        // kModulePathLimit characters still passes.
        if (pathLength > kModulePathLimit) {
            add(why, L"the module's path has ");
            addNumber(why, static_cast<unsigned>(pathLength));
            add(why, L" characters, and the module reads at most ");
            addNumber(why, static_cast<unsigned>(kModulePathLimit));
            add(why, L" of its path: move the folder higher up");
            needsPerson = true;
            module = nullptr;
        } else {
            add(path, run.folder.path.at);
            add(path, module->fileName);
        }
    }
    // Read even without a module, because an entry left by an earlier run may have to go; the path
    // is then null.
    Entry entry = readEntry(run.folder, product.key, target.place, module ? path.at : nullptr, run.loader, run.scratch);
    if (module == nullptr) {
        // What a run left for a module that is gone goes; the reason stays.
        if (entry.holder == Holder::kThisFolder ||
            (entry.holder == Holder::kFree && (entry.madeByUs || entry.trustNote)) ||
            (entry.holder == Holder::kNone && entry.emptyApplicationsOfOurs)) {
            Buffer<300> was;
            add(was, entry.hasLoader ? run.loader.at : L"an entry left half-written");
            // Before removeEntry, for the note of what was added to TRUSTEDPATHS goes with the
            // entry.
            if (target.place.hive == HKEY_CURRENT_USER && entry.trustNote)
                trustFor(run, product, target.bits, true);
            // An entry that had no LOADER goes without a line, as nothing was being loaded through
            // it.
            if (removeEntry(run.folder, product.key, target.place) == ERROR_SUCCESS && entry.hasLoader)
                line(run, L"removed", product, target.bits, was.at, L": its module is no longer in this folder");
        }
        // The product is skipped in both cases; the count tells whether someone has to act, as
        // with two fitting modules or a path that is too long.
        if (needsPerson)
            run.tally.needs++;
        else
            run.tally.fine++;
        return line(run, L"skipped", product, target.bits, why.at);
    }
    // Comes before the cases that write, so a link, an unreadable entry or another application's
    // entry is never overwritten.
    if (addInTheWay(run, entry, L"")) {
        run.tally.needs++;
        return line(run, L"skipped", product, target.bits, run.more.at);
    }
    if (entry.holder == Holder::kMoved) {
        // Put together in a buffer of its own, since replaceable and write both use run.more.
        Buffer<300> was;
        add(was, L" (in place of ");
        add(was, entry.hasLoader ? run.loader.at : L"an entry left half-written");
        add(was, L")");
        // Both are needed: the option, and a former folder that has lost its module or holds this
        // application. Otherwise the message below says which one was lacking.
        if (run.options.replace && replaceable(run, entry))
            return write(run, product, target, path.at, L"replaced", was.at);
        clear(run.more);
        add(run.more, L"Applications\\");
        add(run.more, run.folder.name);
        add(run.more, L" was written by this application's setup in another folder (LOADER ");
        add(run.more, entry.hasLoader ? run.loader.at : L"none");
        add(run.more, run.options.replace ? L"), whose module is still there beside no application of this name"
                                          : L"): run this setup with /replace to take it over");
        run.tally.needs++;
        return line(run, L"skipped", product, target.bits, run.more.at);
    }
    // Nothing needs writing, but the trusted folder is still dealt with, so a later run with
    // /trust works on an entry that is already there.
    if (entry.complete) {
        run.tally.done++;
        line(run, L"already registered", product, target.bits, path.at);
        if (target.place.hive == HKEY_CURRENT_USER)
            trustFor(run, product, target.bits, false);
        return;
    }
    // An entry of this user's that already points here is simply completed, without a look at the
    // machine's.
    if (machine != nullptr && entry.holder != Holder::kThisFolder) {
        // An entry for this user would hide the machine's entry of the same name.
        Entry machineEntry = readEntry(run.folder, product.key, *machine, path.at, run.loader, run.scratch);
        // The entry for all users already loads this module, so this user needs none.
        if (machineEntry.complete) {
            run.tally.done++;
            return line(run, L"already registered for all users", product, target.bits, path.at);
        }
        // A machine entry from this application's setup, here or in another folder, does not stop
        // the user's entry. One of somebody else does, as it would be hidden.
        if (machineEntry.holder != Holder::kMoved && machineEntry.holder != Holder::kThisFolder &&
            addInTheWay(run, machineEntry, L"the machine's ")) {
            // Added to the text addInTheWay has just left in run.more.
            add(run.more, L"; an entry for this user would take its place");
            run.tally.needs++;
            return line(run, L"skipped", product, target.bits, run.more.at);
        }
    }
    write(run, product, target, path.at, L"registered", nullptr);
}

void registerProduct(Run& run, const Product& product) {
    // A key without a product in either view belongs to none that is installed: it gets no entry
    // and is not counted.
    if (!product.in64 && !product.in32)
        return;
    run.tally.seen++;
    if (run.options.allUsers) {
        // The two views are separate places, so a product present in both is registered twice,
        // each time with the module for its bits, but counted once in seen.
        if (product.in64)
            registerAt(run, product, Target{Place{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}, 64, nullptr}, nullptr);
        if (product.in32) {
            bool late = product.release > kLastI386Release;
            // The reason is passed in every case but read only when bits is 0.
            registerAt(run, product, Target{Place{HKEY_LOCAL_MACHINE, view32(run)}, late ? 0 : 32, kLateIn32},
                       nullptr);
        }
        return;
    }
    Place machine;
    Target target = userTarget(run, product, machine);
    // The user has no key for this product yet, and none is made. All that is checked is whether
    // the entry for all users already serves; if not, the product is skipped and counted as fine.
    if (!product.forUser) {
        Buffer<kModulePathLimit + 1> path;
        bool needsPerson = false;
        Buffer<512> why;
        const Module* module =
            target.bits == 0 ? nullptr : moduleFor(run.folder, product.release, target.bits, why, needsPerson);
        if (module != nullptr) {
            add(path, run.folder.path.at);
            add(path, module->fileName);
            // A path that was cut could not match a stored one, so it is not compared.
            if (!path.cut && readEntry(run.folder, product.key, machine, path.at, run.loader, run.scratch).complete) {
                run.tally.done++;
                return line(run, L"already registered for all users", product, target.bits, path.at);
            }
        }
        run.tally.fine++;
        return line(run, L"skipped", product, target.bits,
                    L"this user has not started it yet: it is registered when the setup runs after the user's first "
                    L"start, or for all users with /all-users");
    }
    registerAt(run, product, target, &machine);
}

// Removes the entry at one place if it is this folder's or was left half-written; entries of
// others stay and are reported as kept. No module path is passed, so the entry goes even if its
// module is missing or no longer fits.
static void removeAt(Run& run, const Product& product, Place place, int bits) {
    Entry entry = readEntry(run.folder, product.key, place, nullptr, run.loader, run.scratch);
    // The same marks as in registerAt: without a LOADER, only the setup's own traces show that the
    // remains are its to remove.
    bool halfWritten = (entry.holder == Holder::kFree && (entry.madeByUs || entry.trustNote)) ||
                       (entry.holder == Holder::kNone && entry.emptyApplicationsOfOurs);
    // Nothing there means no line and no count.
    if (entry.holder == Holder::kNone && !halfWritten)
        return;
    if (entry.holder == Holder::kMoved) {
        clear(run.more);
        add(run.more, L"Applications\\");
        add(run.more, run.folder.name);
        add(run.more, L" is this application's from another folder, and is left as it is (LOADER ");
        add(run.more, entry.hasLoader ? run.loader.at : L"none");
        add(run.more, L"): run the setup of that folder with /uninstall");
        return line(run, L"kept", product, bits, run.more.at);
    }
    if (addInTheWay(run, entry, L""))
        return line(run, L"kept", product, bits, run.more.at);
    // A key that belongs to nobody and lacks the setup's marks is left without a word.
    if (entry.holder == Holder::kFree && !halfWritten)
        return;
    Buffer<300> was;
    add(was, entry.hasLoader ? run.loader.at : L"an entry left half-written");
    // Must come before removeEntry, as untrustFolder reads the note from the entry about to be
    // removed.
    if (place.hive == HKEY_CURRENT_USER && entry.trustNote)
        trustFor(run, product, bits, true);
    LONG removed = removeEntry(run.folder, product.key, place);
    if (removed == ERROR_ACCESS_DENIED) {
        run.tally.denied++;
        return line(run, L"not removed", product, bits, L"removing it needs an administrator");
    }
    if (removed != ERROR_SUCCESS) {
        clear(run.more);
        addRegistryError(run.more, removed);
        run.tally.failed++;
        return line(run, L"not removed", product, bits, run.more.at);
    }
    run.tally.done++;
    line(run, L"removed", product, bits, was.at);
}

// What still loads from this folder after the run: the entry for all users
// where this user has none, or this user's after /all-users.
static void stillLoading(Run& run, const Product& product, Place place, int bits, const WCHAR* hint) {
    Entry entry = readEntry(run.folder, product.key, place, nullptr, run.loader, run.scratch);
    // Only an entry that points to this folder and has a LOADER is reported; others do not load
    // from here.
    if (entry.holder != Holder::kThisFolder || !entry.hasLoader)
        return;
    run.tally.stillLoading++;
    line(run, L"still loads", product, bits, run.loader.at, hint);
}

void unregisterProduct(Run& run, const Product& product) {
    bool onMachine = product.in64 || product.in32;
    // A key the user still has from a removed product counts here, unlike in registerProduct, as
    // an entry may be left in it.
    if (onMachine || product.forUser)
        run.tally.seen++;
    Place user = {HKEY_CURRENT_USER, 0};
    if (run.options.allUsers) {
        if (product.in64)
            removeAt(run, product, Place{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}, 64);
        if (product.in32)
            removeAt(run, product, Place{HKEY_LOCAL_MACHINE, view32(run)}, 32);
        // With /all-users the user's own entry is only reported and not removed. Its bits are
        // given as 0, so the line names none.
        if (product.forUser)
            stillLoading(run, product, user, 0,
                         L": from this user's own entry; run the setup with /uninstall as this user");
        return;
    }
    Place machine;
    Target target = userTarget(run, product, machine);
    if (product.forUser)
        removeAt(run, product, user, target.bits);
    // Read again after the removal: if the user still has an entry, because it was kept or could
    // not be removed, it hides the machine's, and nothing is said of that one.
    if (!onMachine ||
        readEntry(run.folder, product.key, user, nullptr, run.loader, run.scratch).holder != Holder::kNone)
        return;
    const WCHAR kHint[] =
        L": from the entry for all users; run the setup with /uninstall /all-users as an administrator";
    // With both views present target.bits is 0, so the bits come from the view; with one view
    // target.bits is right, and stays 0 for a late release found only in the 32-bit view.
    if (product.in64)
        stillLoading(run, product, Place{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}, product.in32 ? 64 : target.bits, kHint);
    if (product.in32)
        stillLoading(run, product, Place{HKEY_LOCAL_MACHINE, view32(run)}, product.in64 ? 32 : target.bits, kHint);
}
