// Prints the plug-in API's interface identifiers, one line each: unit, interface, registry form,
// four-number form. Exits non-zero if a static member differs from its constant.
#include "orvanne/iidcatalogue.h"

#include <cstdio>
#include <cstring>

int main() {
    int mismatches = 0;
    for (const auto& entry : Orvanne::iidCatalogue()) {
        const Orvanne::FUID constant(entry.constant);
        char registry[39];
        char numbers[128];
        constant.toRegistryString(registry);
        constant.print(Orvanne::FUID::styleFuid, numbers, sizeof(numbers));
        std::printf("%-12s %-52s %s  %s\n", entry.unit, entry.name, registry, numbers);
        if (!(constant == *entry.member)) {
            std::fprintf(stderr, "mox3-iids: %s: static member differs from its constant\n", entry.name);
            ++mismatches;
        }
    }
    return mismatches == 0 ? 0 : 1;
}
