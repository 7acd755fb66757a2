// Under Wine a Windows program's sockets live in the wineserver's network namespace,
// which the program cannot change. scripts/wine-in-namespace.sh starts the wineserver
// inside a namespace made for the run, checks it, and names it in
// VELMORA_WINE_NAMESPACE; only then do the tests count as in a private network.
#include "tests/support/private_network.h"

namespace {
bool g_bPrivate = false;
}

void EnterPrivateNetwork()
{
    const char* pszNamespace = std::getenv("VELMORA_WINE_NAMESPACE");
    g_bPrivate = pszNamespace && *pszNamespace;
}

bool InPrivateNetwork()
{
    return g_bPrivate;
}
