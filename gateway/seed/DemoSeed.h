#pragma once

#include <string>
#include <vector>

struct GatewayServices;

// Fills an empty store with the demonstration catalog: three sources, four packs
// whose files are real multi-volume, password-protected 7z archives in the object
// store, three membership plans, a fixed code per paid pack and one membership
// code. A store that already has packs is left alone.
class DemoSeed {
  public:
    struct Result {
        bool seeded = false;
        std::vector<std::string> codes; // "pack id: code" lines, shown once to the operator
    };

    static Result run(GatewayServices& services);
};
