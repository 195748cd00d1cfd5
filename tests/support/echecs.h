#pragma once
// What a failing call said: the tests that check a reason, not only that
// the call failed.

#include "base/echec.h"

#include <functional>
#include <string>

namespace velorine::test {

// The reason of the Echec that f throws, or "" when it throws none.
inline std::string raisondelechec(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Echec& e) {
        return e.what();
    }
    return {};
}

} // namespace velorine::test
